#pragma once
// Places words on a crossword grid whose column words all hang from row 0 and whose row words read
// right to left, so that the game's word check finds every word at its own place.
#include <optional>
#include <string>
#include <vector>

#include "tools/levelgen/rng.h"

namespace pellix::levels {

struct LayoutWord {
  std::u16string text;
  double preference = 0;  // higher is placed first
};

struct PlacedWord {
  std::u16string text;
  bool vertical = false;
  int row = 0;  // vertical words always start in row 0
  int col = 0;  // first letter; row words run leftwards from here
};

struct Layout {
  int rows = 0, cols = 0;
  std::vector<std::u16string> cells;  // rows strings of cols units, u'\0' where there is no cell
  std::vector<PlacedWord> words;
  int crossings = 0;
  double score = 0;
};

struct LayoutLimits {
  int maxRows = 9, maxCols = 9;
  int words = 3;
  int attempts = 10;
};

// Best of several randomised greedy attempts that place exactly limits.words words; nullopt when no
// attempt gets there. Candidates must be distinct.
std::optional<Layout> BuildLayout(const std::vector<LayoutWord>& candidates, const LayoutLimits& limits, Rng& rng);

}  // namespace pellix::levels
