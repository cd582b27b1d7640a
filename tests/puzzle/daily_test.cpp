// The daily puzzle's rules: which level a date plays, and the streak over sequences of solves.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/datetime.h"
#include "platform/settings.h"
#include "puzzle/daily.h"

namespace pellix::daily {
namespace {

std::int64_t dayAt(const char* utc) { return iranDay(*px::DateTime::parse(utc)); }

TEST(Daily, OneLevelADateInIranAndTheNextOnTheNextDate) {
  constexpr int kSet = 728;
  // 23:59:59 and 00:00:00 in Tehran are 20:29:59 and 20:30:00 UTC.
  const std::int64_t before = dayAt("2027-01-04 20:29:59"), after = dayAt("2027-01-04 20:30:00");
  EXPECT_EQ(dateText(before), "2027-01-04");
  EXPECT_EQ(dateText(after), "2027-01-05");
  EXPECT_EQ(dayAt("2027-01-04 00:00:00"), before);   // 03:30 in Tehran: the same date
  EXPECT_EQ(levelOfDay(before, kSet) + 1, levelOfDay(after, kSet));
  // The first day plays the first level, and the set comes round after its last day.
  EXPECT_EQ(levelOfDay(firstDay(), kSet), 1);
  EXPECT_EQ(levelOfDay(firstDay() + kSet - 1, kSet), kSet);
  EXPECT_EQ(levelOfDay(firstDay() + kSet, kSet), 1);
  EXPECT_EQ(levelOfDay(firstDay() - 1, kSet), kSet);   // a clock before the first day still plays one
  EXPECT_EQ(levelOfDay(before, 0), 0);
  EXPECT_EQ(dateText(firstDay()), "2026-03-21");
}

// Each step solves on a date (UTC, as the engine's clock gives it) and says what it paid and the
// streak then; `shownNext` is the streak the home screen shows on the day after the last step.
struct Step {
  const char* utc;
  int coins, bonus, streak;
};
struct Sequence {
  const char* name;
  std::vector<Step> steps;
  int shownNext;
};

TEST(Daily, StreaksOverSequencesOfDays) {
  const int P = kSolveCoins, B = kStreakBonusCoins;
  std::vector<std::string> dates;
  for (int d = 1; d <= 14; ++d) dates.push_back("2027-02-" + std::string(d < 10 ? "0" : "") + std::to_string(d) + " 09:00:00");
  std::vector<Step> fourteen;
  for (int d = 1; d <= 14; ++d) fourteen.push_back({dates[static_cast<std::size_t>(d - 1)].c_str(), P, d % 7 == 0 ? B : 0, d});
  const Sequence cases[] = {
      {"seven in a row pay the bonus, and the count goes on to the next seven", fourteen, 14},
      {"a second solve on one date pays nothing",
       {{"2027-01-04 06:00:00", P, 0, 1}, {"2027-01-04 19:00:00", 0, 0, 1}}, 1},
      {"a missed day starts again at 1",
       {{"2027-01-04 06:00:00", P, 0, 1}, {"2027-01-05 06:00:00", P, 0, 2}, {"2027-01-07 06:00:00", P, 0, 1}}, 1},
      {"midnight in Tehran, not in UTC, starts the next day",
       {{"2027-01-04 20:29:00", P, 0, 1}, {"2027-01-04 20:31:00", P, 0, 2}, {"2027-01-05 20:29:59", 0, 0, 2}}, 2},
      {"a clock set back pays nothing and the streak stands, then goes on from the last solve",
       {{"2027-01-10 06:00:00", P, 0, 1}, {"2027-01-11 06:00:00", P, 0, 2}, {"2027-01-08 06:00:00", 0, 0, 2},
        {"2027-01-12 06:00:00", P, 0, 3}},
       3},
  };
  for (const Sequence& c : cases) {
    SCOPED_TRACE(c.name);
    Streak s;
    for (const Step& step : c.steps) {
      SCOPED_TRACE(step.utc);
      const Solve r = solve(s, dayAt(step.utc));
      EXPECT_EQ(r.coins, step.coins);
      EXPECT_EQ(r.bonus, step.bonus);
      EXPECT_EQ(r.after.count, step.streak);
      EXPECT_TRUE(solvedOn(r.after, dayAt(step.utc)));
      s = r.after;
    }
    EXPECT_EQ(shownStreak(s, *s.lastSolved + 1), c.shownNext);
    EXPECT_FALSE(solvedOn(s, *s.lastSolved + 1));
    EXPECT_EQ(shownStreak(s, *s.lastSolved + 2), 0) << "a missed yesterday shows 0";
  }
  // Six days, a missed one, then seven: only the seventh of the new run pays the bonus.
  Streak s;
  int bonuses = 0;
  for (int d = 0; d < 14; ++d) {
    if (d == 6) continue;
    const Solve r = solve(s, firstDay() + d);
    bonuses += r.bonus > 0 ? 1 : 0;
    if (d < 13) {
      EXPECT_EQ(r.bonus, 0) << d;
    }
    s = r.after;
  }
  EXPECT_EQ(bonuses, 1);
  EXPECT_EQ(s.count, 7);
}

TEST(Daily, TheStreakKeptInTheSettingsAndWhatABrokenValueReadsAs) {
  px::Settings settings;
  EXPECT_FALSE(load(settings).lastSolved);
  const Solve r = solve(load(settings), dayAt("2027-01-04 09:00:00"));
  store(settings, r.after);
  EXPECT_EQ(settings.getString("DailySolved"), "2027-01-04");
  EXPECT_EQ(settings.getInt("DailyStreak"), 1);
  const Streak back = load(settings);
  EXPECT_EQ(back.lastSolved, r.after.lastSolved);
  EXPECT_EQ(back.count, 1);
  // A date that is no date is no solve; a count below 1 with a date still counts that day.
  settings.setString("DailySolved", "2027-13-40");
  EXPECT_FALSE(load(settings).lastSolved);
  settings.setString("DailySolved", "2027-01-04");
  settings.setInt("DailyStreak", -5);
  EXPECT_EQ(load(settings).count, 1);
  // The found words hold one day: the next day's first word takes the save.
  const std::int64_t d4 = dayAt("2027-01-04 09:00:00"), d5 = dayAt("2027-01-05 09:00:00");
  saveFoundBonusWords(settings, d4, "آب,");
  saveGridWords(settings, d4, {"سر", "رس"});
  EXPECT_EQ(foundBonusWords(settings, d4), "آب,");
  EXPECT_EQ(savedGridWords(settings, d4), (std::vector<std::string>{"سر", "رس", ""}));
  EXPECT_EQ(foundBonusWords(settings, d5), "");
  EXPECT_FALSE(savedGridWords(settings, d5));
  saveGridWords(settings, d5, {"در"});
  EXPECT_EQ(foundBonusWords(settings, d5), "") << "the 4th's bonus words went with its save";
  EXPECT_EQ(foundBonusWords(settings, d4), "");
}

}  // namespace
}  // namespace pellix::daily
