#pragma once
// The game's random numbers: xoshiro256** seeded through splitmix64, with the distributions
// written out here so a seed gives the same numbers with every compiler and library.
#include <array>
#include <cstdint>

namespace px {

class Random {
 public:
  // Seeded from the machine's entropy: a different sequence on every run.
  Random();
  explicit Random(std::uint64_t seed) { setSeed(seed); }
  void setSeed(std::uint64_t seed);

  // Uniform in [minInclusive, maxExclusive), without bias; minInclusive when max <= min.
  int range(int minInclusive, int maxExclusive);
  // Uniform in [0, 1).
  float value01();
  // 64 uniform bits.
  std::uint64_t next();

 private:
  std::array<std::uint64_t, 4> s_{};
};

}  // namespace px
