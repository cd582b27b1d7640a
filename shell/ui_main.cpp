#include "shell/ui_main.h"

#include "kit/menu_kit.h"
#include "shell/shell_screens.h"

namespace pellix {

void UIMain::GameSelect() { menu::switchTo(engine(), screens::kHome); }

UIMain& addMainBar(px::Engine& engine) {
  px::GameObject& bar = menu::image(engine, nullptr, "UIMain", {0, -4.55f, 0}, {menu::kViewWidth, 0.9f}, "",
                                    px::Color::bytes(40, 30, 80, 220));
  bar.getComponent<px::Image>()->cornerRadius = 0;
  auto& ui = bar.addComponent<UIMain>();
  UIMain* u = &ui;
  struct Item {
    const char* handler;
    const char* icon;
    void (UIMain::*fn)();   // nullptr: the button does nothing
    bool back;
  };
  // Right to left, as the interface reads.
  const Item items[] = {{"Home", "icon_home", nullptr, true},
                        {"GameSelect", "icon_levels", &UIMain::GameSelect, false},
                        {"Store", "icon_star", nullptr, false},
                        {"Friends", "icon_two_player", nullptr, false},
                        {"Profile", "icon_profile", nullptr, false}};
  float x = 2.2f;
  for (const Item& it : items) {
    auto fn = it.fn;
    px::GameObject& b = menu::button(engine, &bar, it.handler, {x, 0, 0}, {0.75f, 0.75f}, it.icon,
                                     px::Color::bytes(255, 255, 255, 200), it.handler, [u, fn] {
                                       if (fn) (u->*fn)();
                                     });
    if (it.back) menu::asBack(b);
    x -= 1.1f;
  }
  return ui;
}

}  // namespace pellix
