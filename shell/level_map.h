#pragma once
// The level map "Levels": one season of 25 levels at a time, with completed, current and locked
// buttons; seasons change by the next and previous buttons or by a horizontal swipe.
#include <array>
#include <string>

#include "platform/engine.h"
#include "platform/widgets.h"

namespace pellix {

class levelmanager : public px::Component {
 public:
  static px::Registration<levelmanager> Instance;
  static constexpr int kLevelsPerSesion = 25;
  static constexpr int kLastSesion = 200;
  static constexpr double kSwipePause = 1.0;

  px::ObjRef levelsPanel;
  // Button pictures: 0 completed, 1 locked, 2 current.
  std::array<std::string, 3> levelImage{"level_done", "level_locked", "level_current"};
  int priviuseLevel = 1;
  int maxLevel = 1;
  std::array<px::Vec2, kLevelsPerSesion> lvlpoints{};
  px::Ref<px::Text> sesionText;
  bool canSwipe = true;
  int sesion = 1;
  px::Ref<px::Image> backTexture;
  // The season arrows, hidden where there is no season to go to.
  px::ObjRef nextArrow, previousArrow;
  // A short line that a locked level's button shows.
  px::Ref<px::Text> lockedNotice;
  px::ObjRef lockedPlate;   // the notice's plate, shown and hidden with it
  static constexpr const char* kLockedText = "این مرحله هنوز قفل است؛ مرحله‌های قبل را تمام کن!";
  static constexpr double kNoticeSeconds = 2.0;
  void ShowLocked();

  void awake() override;
  void start() override;
  void onDestroy() override;

  void nextSesion();
  void priviuseSesion();
  void DrawLevels(const std::string& loadFrom, bool firsttime);
  int LoadLevelNumber(const std::string& levelType);
  void SetLvlPositions();
  void ChangeRandomBackground();
  px::Routine SwipePermission();

 private:
  // Shared steps of a season change; `step` is +1 or -1.
  void changeSesion(int step);
};

// On every level button: opens its level unless it is locked.
class levelbtn : public px::Component {
 public:
  void level_click();
};

// On the swipe area: a drag of more than 50 pixels changes the season.
class levelDrag : public px::Component {
 public:
  static constexpr float kSwipePixels = 50.f;
  void awake() override;
  void OnEndDrag(px::Vec2 press, px::Vec2 current);
};

// The screen's other buttons.
class UILevels : public px::Component {
 public:
  void NextLevels();
  void PriviuseLevels();
  void Back_click();
};

// Builds the level map into the engine's current screen and returns its controller.
levelmanager& buildLevelMap(px::Engine& engine);

}  // namespace pellix
