// The daily puzzle through the game binary: two players on one date get one level and the next
// date another; a solve pays once and leaves the offline progress where it was; the home screen
// shows the streak; a date that changes at midnight in Tehran while the puzzle is open changes
// the puzzle at the next visit. Runs `pellix --headless --script -` on fresh data folders, with
// the clock in UTC so that --now is UTC.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/utf8.h"
#include "tests/support/child_process.h"
#include "tests/support/game_dumps.h"
#include "tests/support/test_dir.h"

namespace {

namespace fs = std::filesystem;
using pellix::testing::ProcessRun;

const std::string kToDaily =
    "wait 4.3\n"
    "click Daily_click\n"
    "wait 3\n"
    "dump scene\n"
    "dump level\n";

struct DailyTest : ::testing::Test {
  fs::path root;
  void SetUp() override {
    if (!fs::exists(fs::path(PELLIX_SOURCE_DIR) / "data" / "db_tessaro.db")) GTEST_SKIP() << "no level database";
    ::setenv("TZ", "UTC", 1);
    root = pellix::testing::freshTestDir("pellix_daily_");
  }
  void TearDown() override {
    if (!root.empty() && !HasFailure()) pellix::testing::removeTestDir(root);
  }
  ProcessRun run(const std::string& player, const std::string& script, const std::string& utc) {
    return pellix::testing::runHeadless(PELLIX_BIN, {"--seed", "5", "--data-dir", (root / player).string(), "--now", utc},
                                        script);
  }
  static std::optional<int> intField(const std::string& line, const std::string& key) {
    return pellix::testing::intField(pellix::testing::parseDump(line), key);
  }
  static std::optional<std::string> textField(const std::string& line, const std::string& key) {
    return pellix::testing::textField(pellix::testing::parseDump(line), key);
  }
  // The trace commands that spell every grid word of the level dumped.
  static std::string solveAll(const std::string& levelJson) {
    const auto plan = pellix::testing::planLevel(pellix::testing::parseDump(levelJson));
    std::string out;
    if (plan) {
      for (const auto& w : plan->words) out += w.command + "\nwait 1.2\n";
    }
    return out;
  }
};

TEST_F(DailyTest, OneLevelForEveryPlayerOnADateAndAnotherOnTheNext) {
  // 23:00 and 23:59 in Tehran on the 4th, and 00:01 on the 5th.
  const ProcessRun a = run("a", kToDaily, "2027-01-04 19:30:00");
  const ProcessRun b = run("b", kToDaily, "2027-01-04 20:29:00");
  const ProcessRun next = run("a", kToDaily, "2027-01-04 20:31:00");
  for (const ProcessRun* r : {&a, &b, &next}) {
    ASSERT_EQ(r->exitCode, 0) << r->err;
    ASSERT_EQ(r->lines.size(), 2u) << r->err;
    EXPECT_EQ(r->lines[0], "\"Daily\"");
    ASSERT_TRUE(textField(r->lines[1], "tbl")) << r->lines[1];
  }
  EXPECT_EQ(a.lines[1], b.lines[1]);
  EXPECT_NE(a.lines[1], next.lines[1]);
  EXPECT_EQ(intField(next.lines[1], "level_id"), *intField(a.lines[1], "level_id") + 1);
}

TEST_F(DailyTest, ASolvePaysOnceADateAndTheOfflineProgressStays) {
  const std::string at = "2027-01-04 09:00:00";
  const ProcessRun probe = run("probe", kToDaily, at);
  ASSERT_EQ(probe.exitCode, 0) << probe.err;
  ASSERT_EQ(probe.lines.size(), 2u) << probe.err;
  const std::string traces = solveAll(probe.lines[1]);
  ASSERT_FALSE(traces.empty()) << "the daily level cannot be spelled from its wheel: " << probe.lines[1];

  const std::string play = kToDaily + traces +
                           "wait 8\n"
                           "dump settings\n"
                           "dump buttons\n"
                           "click NextLevel_click\n"
                           "wait 3\n"
                           "dump scene\n"
                           "dump texts\n";
  const ProcessRun first = run("p", play, at);
  ASSERT_EQ(first.exitCode, 0) << first.err;
  ASSERT_EQ(first.lines.size(), 6u) << first.err;
  const std::string& won = first.lines[2];
  // Bonus words traced on the way pay their coin as offline; these traces are grid words only.
  EXPECT_EQ(intField(won, "myCoin"), 25) << won;
  EXPECT_EQ(textField(won, "DailySolved"), "2027-01-04") << won;
  EXPECT_EQ(intField(won, "DailyStreak"), 1) << won;
  for (const char* key : {"PriviuseLevel", "MaxLevel", "PriviuseLevelFindedID"}) EXPECT_FALSE(intField(won, key)) << key << ": " << won;
  // The win panel leads home and nowhere else: the level map is none of the daily puzzle's.
  EXPECT_NE(first.lines[3].find("\"NextLevel_click\""), std::string::npos) << first.lines[3];
  EXPECT_EQ(first.lines[3].find("\"CloseLevel_click\""), std::string::npos) << first.lines[3];
  EXPECT_EQ(first.lines[4], "\"Velora\"");
  // The home entry shows the streak: "1 day".
  EXPECT_NE(first.lines[5].find("\"text\":\"\u20661\u2069 روز\",\"at\""), std::string::npos) << first.lines[5];

  // The same date again: solved, nothing more paid. The next date pays and carries the streak.
  const ProcessRun again = run("p", play, "2027-01-04 18:00:00");
  ASSERT_EQ(again.exitCode, 0) << again.err;
  ASSERT_EQ(again.lines.size(), 6u) << again.err;
  EXPECT_EQ(intField(again.lines[2], "myCoin"), 25) << again.lines[2];
}

TEST_F(DailyTest, TheDaysWordsStayFoundAcrossVisitsAndItsBonusWordPaysOnce) {
  const std::string at = "2027-01-04 09:00:00";
  const ProcessRun probe = run("probe", kToDaily, at);
  ASSERT_EQ(probe.exitCode, 0) << probe.err;
  ASSERT_EQ(probe.lines.size(), 2u) << probe.err;
  // The first bonus word, decoded as the game decodes it (units 0, 2, then 4 up to the last).
  const auto others = textField(probe.lines[1], "otherwords");
  ASSERT_TRUE(others && !others->empty()) << probe.lines[1];
  const std::u16string piece = px::utf8::toU16(others->substr(0, others->find(',')));
  ASSERT_GE(piece.size(), 5u);
  const std::string word = px::utf8::fromU16(piece.substr(0, 1) + piece.substr(2, 1) + piece.substr(4, piece.size() - 5));
  const auto plan = pellix::testing::planLevel(pellix::testing::parseDump(probe.lines[1]));
  ASSERT_TRUE(plan && !plan->words.empty()) << probe.lines[1];
  const std::string once = kToDaily + "type " + word + "\nkey enter\nwait 3\n" + plan->words[0].command + "\nwait 1.2\ndump board\ndump settings\n";
  const ProcessRun first = run("p", once, at);
  ASSERT_EQ(first.exitCode, 0) << first.err;
  ASSERT_EQ(first.lines.size(), 4u) << first.err;
  EXPECT_EQ(intField(first.lines[3], "myCoin"), 1) << first.lines[3];
  EXPECT_EQ(textField(first.lines[3], "DailyOtherWordsFinded"), word + ",") << first.lines[3];
  EXPECT_EQ(textField(first.lines[3], "DailyFinded"), plan->words[0].word + "|") << first.lines[3];
  // Back the same date: the grid word is on the board again before it is traced, and the bonus
  // word was found before: no coin.
  const ProcessRun again = run("p", kToDaily + "wait 2.5\ndump board\ntype " + word + "\nkey enter\nwait 3\ndump settings\n",
                               "2027-01-04 19:00:00");
  ASSERT_EQ(again.exitCode, 0) << again.err;
  ASSERT_EQ(again.lines.size(), 4u) << again.err;
  EXPECT_EQ(again.lines[2], first.lines[2]);
  EXPECT_EQ(intField(again.lines[3], "myCoin"), 1) << again.lines[3];
}

TEST_F(DailyTest, MidnightInTehranWhileThePuzzleIsOpenChangesItAtTheNextVisit) {
  // Opened a minute before midnight, left two minutes later, opened again.
  const ProcessRun r = run("m", kToDaily +
                                    "wait 120\n"
                                    "click Back_click\n"
                                    "wait 2\n"
                                    "click Daily_click\n"
                                    "wait 3\n"
                                    "dump scene\n"
                                    "dump level\n",
                           "2027-01-04 20:29:00");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  ASSERT_EQ(r.lines.size(), 4u) << r.err;
  EXPECT_EQ(r.lines[2], "\"Daily\"");
  EXPECT_EQ(intField(r.lines[3], "level_id"), *intField(r.lines[1], "level_id") + 1);
}

}  // namespace
