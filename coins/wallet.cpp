#include "coins/wallet.h"

#include <algorithm>
#include <limits>

#include "platform/settings.h"

namespace pellix::coins {
namespace {

constexpr const char* kKey = "myCoin";

}  // namespace

int stored(px::Settings& settings) { return settings.getInt(kKey, 0); }

int balance(px::Settings& settings) { return std::max(0, stored(settings)); }

int addClamped(int balance, std::int64_t change) {
  constexpr std::int64_t kFar = std::int64_t{1} << 40;   // beyond any int, far from overflow
  const std::int64_t sum = static_cast<std::int64_t>(balance) + std::clamp(change, -kFar, kFar);
  return static_cast<int>(std::clamp<std::int64_t>(sum, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

int add(px::Settings& settings, int value) {
  const int before = balance(settings);
  store(settings, addClamped(before, value));
  return balance(settings) - before;
}

void addToStored(px::Settings& settings, std::int64_t change) { store(settings, addClamped(stored(settings), change)); }

bool canPay(px::Settings& settings, std::int64_t fee) { return std::int64_t{stored(settings)} + fee >= 0; }

void store(px::Settings& settings, int value) { settings.setInt(kKey, value); }

}  // namespace pellix::coins
