#pragma once
// The first screen: fills its bar, makes the level database ready meanwhile, goes to the home
// screen after 3.9 seconds, and on leaving replaces the reminder notifications of the previous
// start with seven new ones.
#include <array>
#include <string>

#include "platform/engine.h"
#include "platform/widgets.h"

namespace pellix {

class LoadingPage : public px::Component {
 public:
  static constexpr double kNextSceneSeconds = 3.9;
  static constexpr double kPrepareAfterSeconds = 0.5;

  px::Ref<px::ProgressBar> loadinSlider;
  float progressvalue = 0;
  std::string notifTitle = "Pellix";
  std::array<std::string, 3> notifContent{};

  void start() override;
  void onDestroy() override;

  // The reminders, as planned when the screen is left.
  struct Reminder {
    int days;
    const char* icon;
    px::Color color;
  };
  static const std::array<Reminder, 7>& reminders();

 private:
  px::Routine LoadStart();
  px::Routine NextScene();
  px::Routine PrepareLevels();
  void planNotifications();
  bool started_ = false;
};

// The loading screen's layout: background, title, the bar with a line of text, the fade overlay
// and the sound controller.
void buildLoadingScreen(px::Engine& engine);

}  // namespace pellix
