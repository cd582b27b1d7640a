#include "shell/ligue_manager.h"

#include "game/game_screen.h"
#include "game/offline_manager.h"
#include "shell/ui_main.h"

namespace pellix {

px::Registration<LigueManager> LigueManager::Instance;

void LigueManager::start() {
  if (GameManager* gm = game.get()) gm->MakeLevel("ligue");
}

LigueManager& buildLigueScreen(px::Engine& engine) {
  GameScreenLayout layout = buildGameScreen(engine);
  // The layout comes with the offline holder; here no level is loaded.
  if (auto* offline = layout.root->getComponent<OfflineManager>()) offline->game.reset();
  auto& ligue = layout.root->addComponent<LigueManager>();
  ligue.game = layout.game;
  // Nothing else on this screen leads back home.
  addMainBar(engine);
  return ligue;
}

}  // namespace pellix
