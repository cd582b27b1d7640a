#include "puzzle/rules.h"

#include <algorithm>
#include <string>

namespace pellix {
namespace {

bool holds(const std::vector<std::string>& list, std::string_view word) {
  return std::find(list.begin(), list.end(), word) != list.end();
}

void clearMarks(LevelState& level) {
  for (auto& row : level.newAnswer) std::fill(row.begin(), row.end(), std::uint8_t{0});
}

void show(LevelState& level, Cell cell, std::uint8_t mark) {
  const auto r = static_cast<std::size_t>(cell.first), c = static_cast<std::size_t>(cell.second);
  level.myAnswer[r][c] = level.answer[r][c];
  level.newAnswer[r][c] = mark;
}

}  // namespace

WordOutcome judgeWord(LevelState& level, std::string_view word) {
  clearMarks(level);
  WordOutcome out;
  // Empty entries of a saved bonus list must match nothing.
  if (word.empty()) return out;
  const bool again = holds(level.words_finded, word);
  out.foundBefore = again;
  for (const WordPlace& place : GridWordPlaces(level.answer)) {
    if (place.word != word) continue;
    for (const Cell& cell : place.reveal) show(level, cell, again ? 2 : 1);
    out.revealed.insert(out.revealed.end(), place.reveal.begin(), place.reveal.end());
    if (again) {
      ++out.repeatedPlaces;
      continue;
    }
    level.words_finded.emplace_back(word);
    out.result = kNewGridWord;
    out.won = isComplete(level);
    return out;
  }
  if (auto it = std::find(level.otherAnswer.begin(), level.otherAnswer.end(), word); it != level.otherAnswer.end()) {
    level.otherAnswer_finded.push_back(*it);
    level.otherAnswer.erase(it);
    out.result = kNewBonusWord;
  } else if (holds(level.otherAnswer_finded, word)) {
    out.result = kBonusFoundBefore;
  }
  return out;
}

bool isComplete(const LevelState& level) {
  for (const auto& row : level.myAnswer) {
    if (std::find(row.begin(), row.end(), "1") != row.end()) return false;
  }
  return true;
}

std::vector<Cell> hiddenCells(const LevelState& level) {
  std::vector<Cell> cells;
  for (std::size_t r = 0; r < level.myAnswer.size(); ++r) {
    for (std::size_t c = 0; c < level.myAnswer[r].size(); ++c) {
      if (level.myAnswer[r][c] == "1") cells.emplace_back(static_cast<int>(r), static_cast<int>(c));
    }
  }
  return cells;
}

std::optional<Cell> revealHint(LevelState& level, px::Random& random) {
  const std::vector<Cell> candidates = hiddenCells(level);
  if (candidates.empty()) return std::nullopt;
  clearMarks(level);
  const int count = static_cast<int>(candidates.size());
  // The last candidate is drawn only when it is the only one.
  const int pick = count == 1 ? 0 : random.range(0, count - 1);
  const Cell cell = candidates[static_cast<std::size_t>(pick)];
  show(level, cell, 1);
  return cell;
}

LevelNumbers levelNumbersAfterWin(LevelNumbers stored, int lastLevel) {
  const int p = std::max(0, stored.priviuseLevel);
  if (p >= lastLevel) return stored;
  return {p + 1, p >= stored.maxLevel ? p + 1 : stored.maxLevel};
}

WinCoins winCoins(const LevelState& level, int levelID, int maxLevelBefore) {
  if (levelID < maxLevelBefore) return {};
  WinCoins coins;
  for (const auto& row : level.answer) {
    coins.level += static_cast<int>(std::count_if(row.begin(), row.end(), [](const std::string& c) { return !c.empty(); }));
  }
  if (levelID % kLevelsPerSeason == 0) coins.season = kSeasonBonus;
  return coins;
}

}  // namespace pellix
