#pragma once
// The offline game screen's mode holder: starts the stored level when the screen starts.
#include <string>

#include "platform/object.h"
#include "game/game_manager.h"

namespace pellix {

class OfflineManager : public px::Component {
 public:
  static px::Registration<OfflineManager> Instance;
  px::Ref<GameManager> game;
  // "Offline", or "Daily" on the daily puzzle's screen.
  std::string mode = "Offline";

  void awake() override { Instance.offer(this); }
  void onDestroy() override {
    Instance.clear(this);
  }
  void start() override {
    if (GameManager* gm = game.get()) gm->MakeLevel(mode);
  }
};

}  // namespace pellix
