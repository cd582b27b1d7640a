#pragma once
// The ramp: how many wheel letters, grid words and grid cells a level gets.
#include <cstddef>

namespace pellix::levels {

inline constexpr int kLevelCount = 5000;
inline constexpr std::size_t kSeasonLength = 25;
inline constexpr std::size_t kMaxBonus = 40;
inline constexpr int kMaxLetters = 8;
inline constexpr int kMinGridWords = 3;
// Levels up to this one take their grid words from the core vocabulary only.
inline constexpr int kCoreUntil = 300;
// From this level on (five letters and more) a level has at most one two-letter grid word and a
// function word stands at most once in a season.
inline constexpr int kShortFrom = 51;
// Levels up to this one prefer core words where the wheel allows.
inline constexpr int kCorePreferredUntil = 1000;

struct Band {
  int letters, first, last;
  int wordsFrom, wordsTo;  // grid words per level; the band's levels take turns at these counts
};
// Equal wheel sizes; a new player leaves the 3-letter wheel within a few levels.
inline constexpr Band kBands[] = {
    {3, 1, 6, 3, 4},       {4, 7, 50, 3, 4},       {5, 51, 300, 3, 5},
    {6, 301, 1000, 4, 6},  {7, 1001, 2500, 5, 7},  {8, 2501, 5000, 7, 9},
};
inline const auto& Bands() { return kBands; }

inline const Band& BandOf(int level) {
  for (const auto& b : kBands) {
    if (level <= b.last) return b;
  }
  return kBands[std::size(kBands) - 1];
}

// The opening levels, in order: a child's first words, with their wheel in this order and so many
// grid words. The package test traces level 1 by its wheel buttons.
struct Opening {
  const char16_t* wheel;
  int words;
};
inline constexpr Opening kOpening[] = {{u"چبه", 3}, {u"ابز", 3}, {u"رود", 3}, {u"سرو", 3}};

struct GridLimit {
  int rows, cols;
};
inline GridLimit GridFor(int level) {
  const int k = BandOf(level).letters;
  const int side = k + 2 < 9 ? k + 2 : 9;
  return {side, side};
}

// The daily puzzles: a set of their own beside the offline levels, one a day in turn. Six letters
// and four or five grid words, scored like the easier half of the offline six-letter band (levels
// 301-1000 score 17.7 to 27.2): a player at any level can finish one in a few minutes. 728 days is
// 104 whole weeks, so each weekday keeps its place in the set's weekly climb at every turn.
inline constexpr int kDailyLevels = 728;
inline constexpr int kDailyLetters = 6;
inline constexpr int kDailyWordsFrom = 4;
inline constexpr int kDailyWordsTo = 5;
inline constexpr double kDailyEasiest = 19.0;
inline constexpr double kDailyHardest = 23.0;
// The level number whose word rules the daily puzzles follow (any word, core words preferred).
inline constexpr int kDailyRulesOf = 301;

}  // namespace pellix::levels
