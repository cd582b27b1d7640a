#include "coins/counter.h"

#include <algorithm>
#include <string>

#include "board/palette.h"
#include "coins/wallet.h"

namespace pellix::coins {

void show(const px::Ref<px::Text>& counter, int notLandedYet) {
  if (px::Text* t = counter.get()) t->text = std::to_string(std::max(0, balance() - notLandedYet));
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

}  // namespace pellix::coins
