#pragma once
// The game screen's controls, added onto the anchors and panels of the screen's layout.
#include "platform/engine.h"
#include "game/game_screen.h"
#include "shell/ui_game.h"

namespace pellix {

// Adds the control buttons, the settings panel, the reward panel's content (claim button, busy
// indicator `rewardLoading`, countdown `rewardTimer`), the rate-us panel's content and the
// new-season panel's close button, and the controller that serves them.
UIGame& buildGameControls(px::Engine& engine, const GameScreenLayout& layout);

}  // namespace pellix
