#pragma once
// The rules of a level as functions over its value: judging a traced word, completion, hints and
// the level numbers after a win. Each changes the level and returns what happened; the game
// screen turns that into sounds, redraws, coin flights and saves. No engine, no screen, no wallet.
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/random.h"
#include "puzzle/level.h"

namespace pellix {

using Cell = std::pair<int, int>;  // (row, column)

enum WordResult : int {
  kNothing = 0,       // also a grid word traced again
  kNewGridWord = 1,
  kNewBonusWord = 2,
  kBonusFoundBefore = 3,
};

struct WordOutcome {
  WordResult result = kNothing;
  // The word is a grid word found before this trace (result kNothing, unless it is a bonus word
  // too): its verdict is the turning arrow, not the wrong word's shake.
  bool foundBefore = false;
  // Cells shown by the word, in the order the places were matched: the new word's place, or
  // every place of a word traced again. Marked 1 (new) or 2 (again) in newAnswer.
  std::vector<Cell> revealed;
  // Places of a grid word traced again; each wiggles and sounds once.
  int repeatedPlaces = 0;
  // A new grid word left no hidden cell.
  bool won = false;
};

// Judges a traced word. Marks of the last change are cleared first. A new grid word is revealed
// at the first place that holds it (columns left to right, then row pieces top to bottom) and
// added to words_finded; a word already found is revealed again at every place. Otherwise a new
// bonus word moves from otherAnswer to otherAnswer_finded. An empty word matches nothing.
WordOutcome judgeWord(LevelState& level, std::string_view word);

// No cell of the player's board is hidden.
bool isComplete(const LevelState& level);

// The hidden cells in row-major order.
std::vector<Cell> hiddenCells(const LevelState& level);

// Reveals one hidden cell, marked 1: a uniformly drawn one among all but the last in row-major
// order, the last only when it is alone. Nothing (and no mark cleared) when none is hidden.
std::optional<Cell> revealHint(LevelState& level, px::Random& random);

// The offline level numbers after a win: the next level to play, and the furthest reached.
struct LevelNumbers {
  int priviuseLevel = 0;
  int maxLevel = 0;
};
// Below zero counts as no level yet; at or past the last level nothing moves.
LevelNumbers levelNumbersAfterWin(LevelNumbers stored, int lastLevel);

// The coins an offline win pays, decided with the win: on a first win (the level at or past the
// furthest one reached before it) one per letter cell of the grid, and the season bonus when
// the level closes a season of 25.
inline constexpr int kLevelsPerSeason = 25;
inline constexpr int kSeasonBonus = 50;
struct WinCoins {
  int level = 0;
  int season = 0;
};
WinCoins winCoins(const LevelState& level, int levelID, int maxLevelBefore);

}  // namespace pellix
