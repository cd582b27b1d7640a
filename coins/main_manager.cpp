#include "coins/main_manager.h"

#include <string>

#include "coins/counter.h"
#include "coins/wallet.h"

namespace pellix {

void MainManager::start() {
  if (px::Text* t = coinText.get()) t->text = std::to_string(getCoins());
}

int MainManager::getCoins() const { return coins::balance(engine().settings()); }

MainManager& addBalanceDisplay(px::Engine& engine, px::Vec2 at) {
  const coins::CounterWidgets counter = coins::addCounter(engine, at, "coinText");
  auto& manager = counter.panel.addComponent<MainManager>();
  manager.coinText = &counter.text;
  return manager;
}

}  // namespace pellix
