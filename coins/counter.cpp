#include "coins/counter.h"

#include <algorithm>
#include <limits>
#include <string>

#include "board/palette.h"
#include "platform/engine.h"

namespace pellix::coins {

int balance() { return std::max(0, px::engine().settings().getInt("myCoin", 0)); }

int addClamped(int balance, std::int64_t change) {
  constexpr std::int64_t kFar = std::int64_t{1} << 40;   // beyond any int, far from overflow
  const std::int64_t sum = static_cast<std::int64_t>(balance) + std::clamp(change, -kFar, kFar);
  return static_cast<int>(std::clamp<std::int64_t>(sum, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

void add(int value) { px::engine().settings().setInt("myCoin", addClamped(balance(), value)); }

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
