#include "coins/wallet.h"

#include <algorithm>
#include <limits>

#include "platform/engine.h"

namespace pellix::coins {
namespace {

constexpr const char* kKey = "myCoin";

}  // namespace

int stored() { return px::engine().settings().getInt(kKey, 0); }

int balance() { return std::max(0, stored()); }

int addClamped(int balance, std::int64_t change) {
  constexpr std::int64_t kFar = std::int64_t{1} << 40;   // beyond any int, far from overflow
  const std::int64_t sum = static_cast<std::int64_t>(balance) + std::clamp(change, -kFar, kFar);
  return static_cast<int>(std::clamp<std::int64_t>(sum, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

int add(int value) {
  const int before = balance();
  store(addClamped(before, value));
  return balance() - before;
}

void addToStored(std::int64_t change) { store(addClamped(stored(), change)); }

void store(int value) { px::engine().settings().setInt(kKey, value); }

}  // namespace pellix::coins
