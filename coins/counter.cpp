#include "coins/counter.h"

#include <algorithm>
#include <limits>
#include <string>

#include "board/palette.h"
#include "platform/engine.h"

namespace pellix::coins {

int balance() { return std::max(0, px::engine().settings().getInt("myCoin", 0)); }

void add(int value) {
  // A balance at the top of the range stays there rather than wrapping round.
  const long long sum = static_cast<long long>(balance()) + value;
  px::engine().settings().setInt("myCoin", static_cast<int>(std::min<long long>(sum, std::numeric_limits<int>::max())));
}

void show(const px::Ref<px::Text>& counter) {
  if (px::Text* t = counter.get()) t->text = std::to_string(balance());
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
