#include "coins/counter.h"

#include <algorithm>
#include <string>

#include "board/palette.h"
#include "coins/wallet.h"
#include "kit/menu_kit.h"

namespace pellix::coins {

void show(const px::Ref<px::Text>& counter, int notLandedYet) {
  if (px::Text* t = counter.get()) t->text = std::to_string(std::max(0, balance(t->engine().settings()) - notLandedYet));
}

px::Routine flash(px::Ref<px::Text> counter, px::ObjRef coinBox) {
  if (px::Text* t = counter.get()) {
    t->color = MyColors::GiveMeColor("greenCoin");
    t->fontSize = 35;
  }
  if (px::GameObject* box = coinBox.get()) box->setLocalScale({1.1f, 1.1f, 0});
  co_await px::WaitSeconds{0.25};
  if (px::Text* t = counter.get()) {
    t->color = MyColors::GiveMeColor("blackCoin");
    t->fontSize = 30;
  }
  if (px::GameObject* box = coinBox.get()) box->setLocalScale({1, 1, 0});
}

CounterWidgets addCounter(px::Engine& engine, px::Vec2 at, const std::string& textName, const std::string& boxName) {
  px::GameObject& panel =
      menu::image(engine, nullptr, "coinPanel", {at.x, at.y, 0}, {1.9f, 0.64f}, "coin_counter", menu::kCream);
  // Right of centre: the coin box covers the panel's left end.
  px::Text& text = menu::text(engine, &panel, textName, {0.2f, 0.02f, 0}, {1.3f, 0.5f}, "0", 30, menu::kDark);
  text.bold = true;
  px::GameObject& box = menu::image(engine, nullptr, boxName, {at.x - 0.9f, at.y + 0.02f, 0}, {0.78f, 0.78f},
                                    "coin_box", px::Color::bytes(255, 190, 60));
  return {panel, text, box};
}

}  // namespace pellix::coins
