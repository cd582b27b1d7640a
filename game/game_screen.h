#pragma once
// The layout of the offline game screen: board at the top, the traced word, the wheel at the
// bottom, the coin counter, and the panels. The in-game controls are added by their own
// builder onto the anchors and panels returned here.
#include <cstdint>

#include "platform/engine.h"
#include "platform/widgets.h"

namespace pellix {

class GameManager;

struct GameScreenLayout {
  px::GameObject* root = nullptr;
  GameManager* game = nullptr;
  // Parent of the screen's controls; drawn above the board and the wheel.
  px::GameObject* hud = nullptr;
  // Empty objects with a position and a size (world units) where each control goes: put the
  // button on the anchor itself or as its child.
  px::GameObject* backAnchor = nullptr;       // top left
  px::GameObject* settingsAnchor = nullptr;   // top, beside back
  px::GameObject* levelMapAnchor = nullptr;   // top, beside settings (offline levels only)
  px::GameObject* hintAnchor = nullptr;       // right of the wheel
  px::GameObject* shuffleAnchor = nullptr;    // left of the wheel
  px::GameObject* shareAnchor = nullptr;      // left, above the shuffle
  px::GameObject* helpAnchor = nullptr;       // right, above the hint (ask friends)
  px::GameObject* rewardAnchor = nullptr;     // under the coin counter (opens the reward panel)
  px::GameObject* bonusWordsAnchor = nullptr; // left, above the share (the bonus words found)
  px::GameObject* coinPanel = nullptr;
  // The two mini-boards of a match (empty offline) and where each one's first cell goes.
  px::GameObject* myTblPanel = nullptr;
  px::GameObject* otherTblPanel = nullptr;
  px::GameObject* myStartSquare = nullptr;
  px::GameObject* otherStartSquare = nullptr;
  // The label that a match shows while the game server does not answer (hidden).
  px::Text* searchText = nullptr;
  // Win panel (inactive until a win) with its animator ("goDown") and next-level button: the
  // button carries an unbound px::Button for the controls to bind.
  px::GameObject* winPanel = nullptr;
  px::Animator* winPanelAnimation = nullptr;
  px::GameObject* nextLevelButton = nullptr;
  px::GameObject* winCloseAnchor = nullptr;   // on the win panel: back to the level map (none in the daily puzzle)
  px::GameObject* losePanel = nullptr;        // inactive until a match is lost
  // New-season panel (inactive); its close control goes on newSesionCloseAnchor.
  px::GameObject* newSesionPanel = nullptr;
  px::GameObject* newSesionCloseAnchor = nullptr;
  // Empty, inactive panels with a backdrop, a card (panelCard) and an animator, for the controls
  // to fill: the reward panel and the rate-us panel. The settings panel is the controls' own.
  px::GameObject* rewardPanel = nullptr;
  px::GameObject* rewardCard = nullptr;
  px::Animator* rewardPanelAnimation = nullptr;
  px::GameObject* rateUsPanel = nullptr;
  px::GameObject* rateUsCard = nullptr;
  px::Animator* rateUsPanelAnimation = nullptr;
};

// What the game screen plays: the offline level to play next, or today's daily puzzle.
enum class GameMode : std::uint8_t { Offline, Daily };

// Builds the game screen's objects into the engine's current screen. The mode holder
// (`OfflineManager`) starts the level when the screen starts.
GameScreenLayout buildGameScreen(px::Engine& engine, GameMode mode = GameMode::Offline);

namespace screens {
// The game screen, offline levels and online matches alike.
inline constexpr const char* kGame = "Offline";
// The same screen with today's daily puzzle.
inline constexpr const char* kDaily = "Daily";
}  // namespace screens

}  // namespace pellix
