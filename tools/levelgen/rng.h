#pragma once
// A small generator with a fixed algorithm, so the same seed gives the same levels on every
// standard library (std distributions are not specified bit for bit).
#include <cstdint>
#include <utility>

namespace pellix::levels {

class Rng {
 public:
  explicit Rng(std::uint64_t seed) : state_(seed) {}
  std::uint64_t Next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // Uniform enough in [0, n) for the small n used here.
  std::uint32_t Below(std::uint32_t n) { return n == 0 ? 0 : static_cast<std::uint32_t>(Next() % n); }
  double Unit() { return static_cast<double>(Next() >> 11) * (1.0 / 9007199254740992.0); }
  template <typename It>
  void Shuffle(It first, It last) {
    for (auto n = last - first; n > 1; --n) {
      const auto j = static_cast<decltype(n)>(Below(static_cast<std::uint32_t>(n)));
      std::swap(first[n - 1], first[j]);
    }
  }

 private:
  std::uint64_t state_;
};

}  // namespace pellix::levels
