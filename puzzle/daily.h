#pragma once
// The daily puzzle: which level of the daily set a date plays, and the streak of days solved.
// Every player plays the same level on one calendar date in Iran (UTC+03:30, no daylight saving);
// the set's levels come round in turn from a fixed first day. A solve pays once a date; solving
// the day after the last solved day carries the streak on, a gap starts it again at 1, and every
// seventh day in a row pays a bonus on top. A date before the last solved one (a clock set back)
// counts as solved: it pays nothing and leaves the streak as it was.
// The streak and the day's found bonus words are kept in the settings store; every read and write
// of their keys is here.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/datetime.h"
#include "platform/settings.h"

namespace pellix::daily {

inline constexpr int kIranOffsetSeconds = 3 * 3600 + 30 * 60;
// A solve pays a little more than a won level of the set (about 15 letter cells, a coin each); a
// week in a row pays three hints more.
inline constexpr int kSolveCoins = 25;
inline constexpr int kStreakBonusCoins = 300;
inline constexpr int kStreakBonusEvery = 7;

// Days are numbered from 1970-01-01: the calendar date in Iran at a moment given in UTC.
std::int64_t iranDay(const px::DateTime& utc);
// The set's first day, 2026-03-21 (a Saturday, the first day of the Iranian week and of 1405).
std::int64_t firstDay();
// The level of the set (1..setSize) that a day plays; 0 for an empty set.
int levelOfDay(std::int64_t day, int setSize);
// "YYYY-MM-DD", and back; nothing for any other text.
std::string dateText(std::int64_t day);
std::optional<std::int64_t> parseDate(const std::string& text);

struct Streak {
  std::optional<std::int64_t> lastSolved;
  int count = 0;  // days in a row up to lastSolved
};
// Today's puzzle is solved (or the clock stands before the last solved day).
bool solvedOn(const Streak& s, std::int64_t today);
// The streak as it stands today: 0 once a day has been missed.
int shownStreak(const Streak& s, std::int64_t today);

struct Solve {
  int coins = 0;   // kSolveCoins, or 0 when the date was solved already
  int bonus = 0;   // kStreakBonusCoins on every seventh day in a row
  Streak after;
};
Solve solve(const Streak& before, std::int64_t today);

// "DailySolved" (the last solved date as text) and "DailyStreak".
Streak load(px::Settings& settings);
void store(px::Settings& settings, const Streak& s);
// The words found in one day's puzzle, as the offline level's save keeps them: the grid words with
// "|" after each ("DailyFinded"), the bonus words with "," after each ("DailyOtherWordsFinded"),
// both of the date in "DailyFindedDate". A day the save is not of has none. The save holds one day.
std::optional<std::vector<std::string>> savedGridWords(px::Settings& settings, std::int64_t day);
void saveGridWords(px::Settings& settings, std::int64_t day, const std::vector<std::string>& words);
std::string foundBonusWords(px::Settings& settings, std::int64_t day);
void saveFoundBonusWords(px::Settings& settings, std::int64_t day, const std::string& words);

}  // namespace pellix::daily
