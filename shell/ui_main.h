#pragma once
// A bottom navigation bar: only the game button leads anywhere, to the home screen.
#include "platform/engine.h"

namespace pellix {

class UIMain : public px::Component {
 public:
  // Home, Store, Friends and Profile are bound to buttons that do nothing.
  void GameSelect();
};

// Adds the bar along the bottom of the current screen.
UIMain& addMainBar(px::Engine& engine);

}  // namespace pellix
