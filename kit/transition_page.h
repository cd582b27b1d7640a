#pragma once
// The fade between screens: the overlay fades out the old screen for 0.8 seconds, then the named
// screen replaces it.
#include <string>

#include "platform/engine.h"
#include "platform/widgets.h"

namespace pellix {

class TransitionPage : public px::Component {
 public:
  static px::Registration<TransitionPage> instance;
  static constexpr double kFadeSeconds = 0.8;

  px::Ref<px::Animator> transitionPage;

  void awake() override;
  void start() override;
  void onDestroy() override;

  // Returns at once; the switch follows the fade. The delay is not read: callers pass 0.8 and
  // the fade always takes kFadeSeconds.
  void LoadScene(const std::string& sceneName, float delay);
  // Through this screen's fade, or at once (logged) on a screen that has none.
  static void FadeTo(px::Engine& engine, const std::string& screen);

 private:
  px::Routine StartLoadScene(std::string sceneName, float delay);
};

// Adds the fade overlay with its transition controller to the current screen: a full-screen
// image above everything else, clear until the "end" trigger fades it in. After a faded switch
// the next screen's overlay starts dark and clears quickly, so the change reads as one fade.
px::GameObject& addFadeOverlay(px::Engine& engine);

}  // namespace pellix
