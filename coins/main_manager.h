#pragma once
// The balance on a menu screen: written once when the screen starts, without the counter's flash
// (nothing on a menu screen changes the balance while it is up).
#include "platform/engine.h"
#include "platform/widgets.h"

namespace pellix {

class MainManager : public px::Component {
 public:
  px::Ref<px::Text> coinText;

  void start() override;
  // The balance, never below 0.
  int getCoins() const;
};

// Adds a coin counter with its MainManager to the current screen, the counter centred on `at`.
MainManager& addBalanceDisplay(px::Engine& engine, px::Vec2 at);

}  // namespace pellix
