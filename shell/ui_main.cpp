#include "shell/ui_main.h"

#include "kit/menu_kit.h"

namespace pellix {

void UIMain::GameSelect() { menu::switchTo(engine(), "Velora"); }

UIMain& addMainBar(px::Engine& engine) {
  px::GameObject& bar = menu::image(engine, nullptr, "UIMain", {0, -4.55f, 0}, {menu::kViewWidth, 0.9f}, "",
                                    px::Color::bytes(40, 30, 80, 220));
  bar.getComponent<px::Image>()->cornerRadius = 0;
  auto& ui = bar.addComponent<UIMain>();
  UIMain* u = &ui;
  struct Item {
    const char* handler;
    const char* icon;
    void (UIMain::*fn)();
  };
  // Right to left, as the interface reads.
  const Item items[] = {{"Home", "icon_home", &UIMain::Home},
                        {"GameSelect", "icon_levels", &UIMain::GameSelect},
                        {"Store", "icon_star", &UIMain::Store},
                        {"Friends", "icon_two_player", &UIMain::Friends},
                        {"Profile", "icon_profile", &UIMain::Profile}};
  float x = 2.2f;
  for (const Item& it : items) {
    auto fn = it.fn;
    px::GameObject& b = menu::button(engine, &bar, it.handler, {x, 0, 0}, {0.75f, 0.75f}, it.icon,
                                     px::Color::bytes(255, 255, 255, 200), it.handler, [u, fn] { (u->*fn)(); });
    if (fn == &UIMain::Home) menu::asBack(b);
    x -= 1.1f;
  }
  return ui;
}

}  // namespace pellix
