#include <algorithm>

#include "platform/engine.h"
#include "puzzle/db.h"
#include "puzzle/game_manager.h"

namespace pellix {
namespace {

bool holds(const std::vector<std::string>& list, const std::string& word) {
  return std::find(list.begin(), list.end(), word) != list.end();
}

}  // namespace

int GameManager::CheckAnswer(const std::string& myAns, bool beforeFinded) {
  ClearNewAnswer();
  // Empty entries of a saved bonus list must match nothing.
  if (myAns.empty()) return 0;
  const bool repeated = holds(words_finded, myAns);
  const std::uint8_t mark = repeated ? 2 : 1;
  bool found = false;
  std::vector<std::pair<int, int>> cells;

  // Reveals a matched place; true when it was a new word (which ends the search).
  const auto reveal = [&](const std::vector<std::pair<int, int>>& place) {
    for (auto [r, c] : place) {
      const auto ri = static_cast<std::size_t>(r), ci = static_cast<std::size_t>(c);
      myAnswer[ri][ci] = answer[ri][ci];
      newAnswer[ri][ci] = mark;
    }
    DrawTable(false);
    if (repeated) {
      PlaySound("ReapeatedWord");
      return false;
    }
    if (!beforeFinded) PlaySound("FindWord");
    if (CheckWin()) Win();
    return true;
  };

  for (int c = 0; c < cols && !found; ++c) {
    std::string word;
    int letters = 0;
    for (int r = 0; r < rows && !answer[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)].empty(); ++r) {
      word += answer[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)];
      ++letters;
    }
    if (letters < 2 || word != myAns) continue;
    // The whole column shows, letters after a gap included.
    cells.clear();
    for (int r = 0; r < rows; ++r) {
      if (!answer[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)].empty()) cells.emplace_back(r, c);
    }
    found = reveal(cells);
  }

  // Row pieces are read right to left; a piece reveals its own cells, never another piece's.
  for (int r = 0; r < rows && !found; ++r) {
    const auto& row = answer[static_cast<std::size_t>(r)];
    std::string word;
    cells.clear();
    for (int c = cols - 1; c >= -1 && !found; --c) {
      if (c >= 0 && !row[static_cast<std::size_t>(c)].empty()) {
        word += row[static_cast<std::size_t>(c)];
        cells.emplace_back(r, c);
        continue;
      }
      if (cells.size() >= 2 && word == myAns) found = reveal(cells);
      word.clear();
      cells.clear();
    }
  }

  if (found) {
    words_finded_Add(myAns);
    return 1;
  }
  if (CheckInOtherAnswer(myAns)) return 2;
  if (CheckInOtherAnswer_Finded(myAns)) return 3;
  return 0;
}

bool GameManager::CheckWin() const {
  for (const auto& row : myAnswer) {
    for (const auto& cell : row) {
      if (cell == "1") return false;
    }
  }
  return true;
}

void GameManager::words_finded_Add(const std::string& word) {
  words_finded.push_back(word);
  // The save holds one offline level; a match must not take it away.
  if (isOnline) return;
  std::string text;
  for (const auto& w : words_finded) text += w + "|";
  px::Settings& s = px::engine().settings();
  s.setString("PriviuseLevelFinded", text);
  s.setInt("PriviuseLevelFindedID", levelID);
}

bool GameManager::CheckInOtherAnswer(const std::string& myAns) {
  const auto it = std::find(otherAnswer.begin(), otherAnswer.end(), myAns);
  if (it == otherAnswer.end()) return false;
  PlaySound("Coin");
  CoinFlight f;
  f.parent = otherWordsPanel.get();
  f.shrinkDuration = 0.5;
  f.shrinkDelay = 1.0;
  f.spinDelay = 0.0;
  f.targetOffsetX = -0.6f;
  f.flightDuration = 0.8;
  f.flightEase = px::Ease::InCirc;
  f.flightDelay = 1.0;
  f.landingSound = "Bonous";
  f.value = 1;
  FlyCoin(f);
  otherAnswer_finded.push_back(*it);
  otherAnswer.erase(it);
  UpdateOtherAnswerFinded();
  return true;
}

bool GameManager::CheckInOtherAnswer_Finded(const std::string& myAns) {
  if (!holds(otherAnswer_finded, myAns)) return false;
  PlaySound("ReapeatedWord");
  return true;
}

void GameManager::UpdateOtherAnswerFinded() {
  std::string text;
  for (const auto& w : otherAnswer_finded) text += w + ",";
  if (text.empty()) return;
  db database;
  database.OtherWordFind(std::to_string(levelID), text);
}

}  // namespace pellix
