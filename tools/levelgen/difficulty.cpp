#include "tools/levelgen/difficulty.h"

#include <cmath>
#include <set>
#include <utility>

#include "platform/utf8.h"

namespace pellix::levels {
namespace {

// Each grid word costs a base (one more word to find), its length and its rarity; the wheel's size
// adds to the search, crossings take away.
constexpr double kPerWord = 1.0;
constexpr double kPerLetter = 0.35;
constexpr double kRarity = 2.0;
constexpr double kPerWheelLetter = 0.6;
constexpr double kPerCrossing = 0.3;

}  // namespace

double Commonness(std::size_t position, std::size_t tableSize) {
  if (position == 0 || tableSize == 0 || position > tableSize) return 0;
  return 1.0 - std::log(static_cast<double>(position)) / std::log(static_cast<double>(tableSize) + 1.0);
}

double DifficultyScore(const std::vector<WordCost>& words, int wheelLetters, int crossings) {
  double score = kPerWheelLetter * wheelLetters - kPerCrossing * crossings;
  for (const auto& w : words) score += kPerWord + kPerLetter * w.letters + kRarity * (1.0 - w.commonness);
  return score;
}

WordPositions PositionsOf(const std::vector<std::string>& wordTable) {
  WordPositions out;
  for (std::size_t i = 0; i < wordTable.size(); ++i) out.emplace(wordTable[i], i + 1);
  return out;
}

double GridDifficulty(const StrGrid& answer, int wheelLetters, const WordPositions& positions) {
  std::vector<WordCost> words;
  std::set<std::pair<int, int>> down, across;
  for (const auto& p : GridWordPlaces(answer)) {
    const auto it = positions.find(p.word);
    words.push_back({static_cast<int>(px::utf8::units(p.word)),
                     it == positions.end() ? 0.0 : Commonness(it->second, positions.size())});
    (p.column ? down : across).insert(p.cells.begin(), p.cells.end());
  }
  int crossings = 0;
  for (const auto& cell : down) crossings += across.count(cell) ? 1 : 0;
  return DifficultyScore(words, wheelLetters, crossings);
}

}  // namespace pellix::levels
