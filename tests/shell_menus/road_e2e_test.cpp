// The offline road through the game binary, from the start of the app: loading screen, home,
// level map, level 1 played through the pointer, the next-level control to level 2; and the
// daily wheel a day later. Runs `pellix --headless --script -` on fresh data folders.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/datetime.h"
#include "tests/support/child_process.h"
#include "tests/support/game_dumps.h"
#include "tests/support/test_dir.h"

namespace {

namespace fs = std::filesystem;
using pellix::testing::ProcessRun;

ProcessRun runGame(const fs::path& dataDir, const std::string& script, const std::string& now) {
  return pellix::testing::runHeadless(PELLIX_BIN, {"--seed", "5", "--data-dir", dataDir.string(), "--now", now},
                                      script);
}

std::optional<std::string> stringField(const std::string& line, const std::string& key) {
  return pellix::testing::textField(pellix::testing::parseDump(line), key);
}

std::optional<int> intField(const std::string& line, const std::string& key) {
  return pellix::testing::intField(pellix::testing::parseDump(line), key);
}

// The trace commands that spell every grid word of a level, and its number of letter cells.
struct Plan {
  std::string traces;
  int letterCells = 0;
  bool ok = false;
};

Plan planLevel(const std::string& levelJson) {
  Plan plan;
  const auto level = pellix::testing::planLevel(pellix::testing::parseDump(levelJson));
  if (!level) return plan;
  for (const auto& w : level->words) plan.traces += w.command + "\nwait 1.2\n";
  plan.letterCells = level->letterCells;
  plan.ok = true;
  return plan;
}

struct RoadTest : ::testing::Test {
  fs::path root;
  void SetUp() override {
    if (!fs::exists(fs::path(PELLIX_SOURCE_DIR) / "data" / "db_tessaro.db"))
      GTEST_SKIP() << "data/db_tessaro.db is not there yet";
    root = pellix::testing::freshTestDir("pellix_road_");
  }
  void TearDown() override {
    if (!root.empty() && !HasFailure()) pellix::testing::removeTestDir(root);
  }
};

constexpr const char* kStart = "2026-03-10 08:00:00";

// From the loading screen to the level of the map's button k on the game screen.
std::string toLevel(int button) {
  return "wait 4.3\n"
         "dump scene\n"
         "click Offline_click\n"
         "wait 1.3\n"
         "dump scene\n"
         "click level_click " + std::to_string(button) + "\n"
         "wait 4\n"   // the fade, then the letters fly to the wheel
         "dump scene\n"
         "dump level\n";
}
const std::string kToLevelOne = toLevel(0);

TEST_F(RoadTest, FromTheLoadingScreenThroughLevelOneToLevelTwo) {
  // A first run to read the level; the road itself runs on a fresh folder.
  ProcessRun probe = runGame(root / "probe", kToLevelOne, kStart);
  ASSERT_EQ(probe.exitCode, 0) << probe.err;
  ASSERT_EQ(probe.lines.size(), 4u) << probe.err;
  EXPECT_EQ(probe.lines[0], "\"Velora\"");
  EXPECT_EQ(probe.lines[1], "\"Levels\"");
  if (probe.lines[3] == "null" || !stringField(probe.lines[3], "tbl"))
    GTEST_SKIP() << "the game screen does not show a level yet: " << probe.lines[3];
  const Plan plan = planLevel(probe.lines[3]);
  ASSERT_TRUE(plan.ok) << "level 1 cannot be spelled from its wheel: " << probe.lines[3];

  const std::string script = kToLevelOne + plan.traces +
                             "wait 8\n"
                             "dump settings\n"
                             "click NextLevel_click\n"
                             "wait 3.5\n"
                             "dump scene\n"
                             "dump level\n"
                             "dump settings\n";
  ProcessRun road = runGame(root / "road", script, kStart);
  ASSERT_EQ(road.exitCode, 0) << road.err;
  ASSERT_EQ(road.lines.size(), 8u) << road.err;
  EXPECT_EQ(road.lines[0], "\"Velora\"");
  EXPECT_EQ(road.lines[1], "\"Levels\"");
  EXPECT_EQ(road.lines[2], "\"Offline\"");
  EXPECT_EQ(intField(road.lines[3], "level_id"), 1);
  const std::string& won = road.lines[4];
  EXPECT_EQ(intField(won, "PriviuseLevel"), 2) << won;
  EXPECT_EQ(intField(won, "MaxLevel"), 2) << won;
  EXPECT_EQ(intField(won, "myCoin"), plan.letterCells) << won;
  EXPECT_EQ(road.lines[5], "\"Offline\"");
  EXPECT_EQ(intField(road.lines[6], "level_id"), 2) << road.lines[6];
  EXPECT_EQ(intField(road.lines.back(), "PriviuseLevel"), 2);
}

TEST_F(RoadTest, WheelShowsADayLaterAndPaysAPrizeFromTheTable) {
  // The first start stores the time of the first visit of the home screen.
  ProcessRun first = runGame(root / "wheel", "wait 4.3\ndump settings\n", kStart);
  ASSERT_EQ(first.exitCode, 0) << first.err;
  ASSERT_EQ(first.lines.size(), 1u) << first.err;
  const auto stored = stringField(first.lines[0], "Spinner");
  ASSERT_TRUE(stored) << first.lines[0];
  const auto spinner = px::DateTime::parse(*stored);
  ASSERT_TRUE(spinner) << *stored;

  // 23 hours later the button is not there; 25 hours later it is, and one turn pays.
  ProcessRun early = runGame(root / "wheel", "wait 4.3\nclick Spinner_click\n", spinner->addHours(23).toString());
  EXPECT_NE(early.exitCode, 0) << "the wheel button showed before a day had passed";
  const std::string turn =
      "wait 4.3\n"
      "click Spinner_click\n"
      "wait 0.2\n"
      "dump scene\n"
      "click TurnWheel\n"
      "wait 7\n"
      "dump scene\n"
      "dump settings\n";
  ProcessRun later = runGame(root / "wheel", turn, spinner->addHours(25).toString());
  ASSERT_EQ(later.exitCode, 0) << later.err;
  ASSERT_EQ(later.lines.size(), 3u) << later.err;
  EXPECT_EQ(later.lines[0], "\"Spinner\"");
  EXPECT_EQ(later.lines[1], "\"Velora\"");
  const auto coins = intField(later.lines[2], "myCoin");
  ASSERT_TRUE(coins) << later.lines[2];
  EXPECT_TRUE(*coins == 50 || *coins == 100 || *coins == 200 || *coins == 300) << *coins;
  const auto turned = stringField(later.lines[2], "Spinner");
  ASSERT_TRUE(turned);
  EXPECT_GT(*turned, spinner->addHours(25).toString()) << "the time of the prize";
}

TEST_F(RoadTest, TheSeasonPanelLeadsOnToTheNextSeasonsFirstLevel) {
  const std::string progress = R"({"MaxLevel":25,"PriviuseLevel":25})";
  for (const char* folder : {"probe", "road"}) {
    fs::create_directories(root / folder);
    std::ofstream(root / folder / "settings.json") << progress;
  }
  ProcessRun probe = runGame(root / "probe", toLevel(24), kStart);
  ASSERT_EQ(probe.exitCode, 0) << probe.err;
  ASSERT_EQ(probe.lines.size(), 4u) << probe.err;
  if (!stringField(probe.lines[3], "tbl")) GTEST_SKIP() << "the game screen does not show a level yet";
  ASSERT_EQ(intField(probe.lines[3], "level_id"), 25);
  const Plan plan = planLevel(probe.lines[3]);
  ASSERT_TRUE(plan.ok) << probe.lines[3];

  // The payout, then the season bonus of 50 on the new-season panel.
  const std::string script = toLevel(24) + plan.traces +
                             "wait 12\n"
                             "dump settings\n"
                             "click CloseNewSesionPanel_click\n"
                             "wait 3.5\n"
                             "dump scene\n"
                             "dump level\n";
  ProcessRun road = runGame(root / "road", script, kStart);
  ASSERT_EQ(road.exitCode, 0) << road.err;
  ASSERT_EQ(road.lines.size(), 7u) << road.err;
  EXPECT_EQ(intField(road.lines[4], "PriviuseLevel"), 26) << road.lines[4];
  EXPECT_EQ(intField(road.lines[4], "myCoin"), plan.letterCells + 50) << road.lines[4];
  EXPECT_EQ(road.lines[5], "\"Offline\"") << "closing the season panel is the way on";
  EXPECT_EQ(intField(road.lines[6], "level_id"), 26) << road.lines[6];
}

}  // namespace
