#pragma once
// The game's side of a level, without a screen: the level value and its numbers, and what the
// rules decide about it. The game screen's controller (GameManager) is this with its view (the
// templates, panels and flights); an online match keeps its level through this part.
#include <cstdint>
#include <string>

#include "puzzle/level.h"
#include "puzzle/level_codec.h"
#include "puzzle/rules.h"

namespace pellix {

class LevelReader;
// Fills a record from a level row; "" when every column was there, else the missing one.
std::string readLevelRecord(LevelReader& reader, LevelRecord& record);

struct GameSession {
  // The level being played: grids, word lists, wheel letters and layout.
  LevelState level;
  std::int32_t maxLevel = 5000;
  std::int32_t levelID = 0;
  bool isPlaying = true;
  bool isOnline = false;
  bool SesionFinished = false;
  // The daily puzzle: the day (puzzle/daily.h) whose level is played. Offline progress and saves
  // are left alone while it is set.
  bool isDaily = false;
  std::int64_t dailyDay = 0;
  LevelRecord levelRecord;
  // Where the level start stopped, for diagnostics and tests ("" when it went through).
  std::string levelStartError;

  // Decodes a record into `level`; false (logged, kept in levelStartError) when it does not decode.
  bool StartLevel(const LevelRecord& record, const std::string& what);
  // What the rules make of a traced word; the level takes the change.
  WordOutcome Judge(const std::string& word) { return judgeWord(level, word); }
  bool CheckWin() const { return isComplete(level); }
  // The coins a win pays, decided with the win.
  WinCoins WinCoinsDue(int maxLevelBefore) const { return winCoins(level, levelID, maxLevelBefore); }
};

}  // namespace pellix
