#pragma once
// The league screen's mode holder: the game screen's layout with no level, only a new background.
#include "platform/engine.h"
#include "game/game_manager.h"

namespace pellix {

class LigueManager : public px::Component {
 public:
  static px::Registration<LigueManager> Instance;
  px::Ref<GameManager> game;

  void awake() override { Instance.offer(this); }
  void start() override;
  void onDestroy() override {
    Instance.clear(this);
  }
};

// Builds the league screen into the engine's current screen.
LigueManager& buildLigueScreen(px::Engine& engine);

}  // namespace pellix
