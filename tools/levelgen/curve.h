#pragma once
// The difficulty curve: how many wheel letters, grid words and grid cells a level gets.
#include <cstddef>

namespace pellix::levels {

inline constexpr int kLevelCount = 5000;
inline constexpr std::size_t kSeasonLength = 25;
inline constexpr std::size_t kMaxBonus = 40;
inline constexpr int kMaxLetters = 8;

struct Band {
  int letters, first, last;
};
// Season-aligned bands of equal wheel size.
inline constexpr Band kBands[] = {
    {3, 1, 50}, {4, 51, 300}, {5, 301, 1000}, {6, 1001, 2200}, {7, 2201, 4500}, {8, 4501, 5000},
};
inline const auto& Bands() { return kBands; }

inline const Band& BandOf(int level) {
  for (const auto& b : kBands) {
    if (level <= b.last) return b;
  }
  return kBands[std::size(kBands) - 1];
}

// Grid words: 3 at the start, one more half-way through most bands, 8 to 9 at the end.
inline int WordsFor(int level) {
  const Band& b = BandOf(level);
  const double p = static_cast<double>(level - b.first) / static_cast<double>(b.last - b.first + 1);
  switch (b.letters) {
    case 3: return 3;
    case 4: return p < 0.5 ? 3 : 4;
    case 5: return p < 0.5 ? 4 : 5;
    case 6: return p < 0.5 ? 5 : 6;
    case 7: return p < 0.34 ? 6 : (p < 0.67 ? 7 : 8);
    default: return p < 0.5 ? 8 : 9;
  }
}

struct GridLimit {
  int rows, cols;
};
inline GridLimit GridFor(int level) {
  const int k = BandOf(level).letters;
  const int side = k + 2 < 9 ? k + 2 : 9;
  return {side, side};
}

}  // namespace pellix::levels
