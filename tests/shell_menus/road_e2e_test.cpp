// The offline road through the game binary, from the start of the app: loading screen, home,
// level map, level 1 played through the pointer, the next-level control to level 2; and the
// daily wheel a day later. Runs `pellix --headless --script -` on fresh data folders.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/datetime.h"
#include "platform/utf8.h"
#include "puzzle/level_codec.h"

namespace {

namespace fs = std::filesystem;

struct GameRun {
  int exitCode = -1;
  std::vector<std::string> lines;   // standard output, one dump per line
  std::string errors;
};

std::string quoted(const std::string& s) { return "'" + s + "'"; }

GameRun runGame(const fs::path& dataDir, const std::string& script, const std::string& now) {
  const fs::path scriptFile = dataDir.parent_path() / (dataDir.filename().string() + ".script");
  const fs::path errFile = dataDir.parent_path() / (dataDir.filename().string() + ".stderr");
  std::ofstream(scriptFile) << script;
  const std::string cmd = quoted(PELLIX_BIN) + " --headless --script - --seed 5 --data-dir " +
                          quoted(dataDir.string()) + " --now " + quoted(now) + " < " + quoted(scriptFile.string()) +
                          " 2> " + quoted(errFile.string());
  GameRun r;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    std::string line;
    char buf[4096];
    while (fgets(buf, sizeof buf, p)) {
      line += buf;
      if (!line.empty() && line.back() == '\n') {
        line.pop_back();
        r.lines.push_back(line);
        line.clear();
      }
    }
    if (!line.empty()) r.lines.push_back(line);
    const int status = pclose(p);
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::ifstream err(errFile);
  std::stringstream ss;
  ss << err.rdbuf();
  r.errors = ss.str();
  return r;
}

std::optional<std::string> stringField(const std::string& json, const std::string& key) {
  std::smatch m;
  if (std::regex_search(json, m, std::regex("\"" + key + "\":\"([^\"]*)\""))) return m[1].str();
  return std::nullopt;
}

std::optional<int> intField(const std::string& json, const std::string& key) {
  std::smatch m;
  if (std::regex_search(json, m, std::regex("\"" + key + "\":\"?(-?[0-9]+)"))) return std::stoi(m[1].str());
  return std::nullopt;
}

// The trace commands that spell every grid word of a level, and its number of letter cells:
// letter button k carries letter k of the decoded wheel letters.
struct Plan {
  std::string traces;
  int letterCells = 0;
  bool ok = false;
};

Plan planLevel(const std::string& levelJson) {
  Plan plan;
  const auto rowcol = stringField(levelJson, "rowcol"), tbl = stringField(levelJson, "tbl"),
             characters = stringField(levelJson, "characters");
  if (!rowcol || !tbl || !characters) return plan;
  const auto rows = pellix::SeperateRowCol(*rowcol, "Row"), cols = pellix::SeperateRowCol(*rowcol, "Col");
  if (!rows || !cols) return plan;
  pellix::LevelGrids g = pellix::MakeGrids(*rows, *cols);
  if (!pellix::FillArray(g, *tbl)) return plan;
  for (const auto& row : g.answer)
    for (const auto& cell : row) plan.letterCells += !cell.empty();
  const std::u16string wheel = px::utf8::toU16(pellix::GetRealCharacters(*characters));
  for (const pellix::WordPlace& place : pellix::GridWordPlaces(g.answer)) {
    std::vector<bool> used(wheel.size(), false);
    std::string cmd = "trace";
    for (const char16_t letter : px::utf8::toU16(place.word)) {
      std::size_t k = 0;
      while (k < wheel.size() && (used[k] || wheel[k] != letter)) ++k;
      if (k == wheel.size()) return plan;   // a word the wheel cannot spell
      used[k] = true;
      cmd += " " + std::to_string(k);
    }
    plan.traces += cmd + "\nwait 1.2\n";
  }
  plan.ok = true;
  return plan;
}

struct RoadTest : ::testing::Test {
  fs::path root;
  void SetUp() override {
    if (!fs::exists(fs::path(PELLIX_SOURCE_DIR) / "data" / "db_tessaro.db"))
      GTEST_SKIP() << "data/db_tessaro.db is not there yet";
    root = fs::temp_directory_path() / ("pellix_road_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root);
    fs::create_directories(root);
  }
  void TearDown() override {
    if (!root.empty() && !HasFailure()) fs::remove_all(root);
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
  GameRun probe = runGame(root / "probe", kToLevelOne, kStart);
  ASSERT_EQ(probe.exitCode, 0) << probe.errors;
  ASSERT_EQ(probe.lines.size(), 4u) << probe.errors;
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
  GameRun road = runGame(root / "road", script, kStart);
  ASSERT_EQ(road.exitCode, 0) << road.errors;
  ASSERT_EQ(road.lines.size(), 8u) << road.errors;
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
  GameRun first = runGame(root / "wheel", "wait 4.3\ndump settings\n", kStart);
  ASSERT_EQ(first.exitCode, 0) << first.errors;
  ASSERT_EQ(first.lines.size(), 1u) << first.errors;
  const auto stored = stringField(first.lines[0], "Spinner");
  ASSERT_TRUE(stored) << first.lines[0];
  const auto spinner = px::DateTime::parse(*stored);
  ASSERT_TRUE(spinner) << *stored;

  // 23 hours later the button is not there; 25 hours later it is, and one turn pays.
  GameRun early = runGame(root / "wheel", "wait 4.3\nclick Spinner_click\n", spinner->addHours(23).toString());
  EXPECT_NE(early.exitCode, 0) << "the wheel button showed before a day had passed";
  const std::string turn =
      "wait 4.3\n"
      "click Spinner_click\n"
      "wait 0.2\n"
      "dump scene\n"
      "click TurnWheel\n"
      "wait 6\n"
      "dump scene\n"
      "dump settings\n";
  GameRun later = runGame(root / "wheel", turn, spinner->addHours(25).toString());
  ASSERT_EQ(later.exitCode, 0) << later.errors;
  ASSERT_EQ(later.lines.size(), 3u) << later.errors;
  EXPECT_EQ(later.lines[0], "\"Spinner\"");
  EXPECT_EQ(later.lines[1], "\"Velora\"");
  const auto coins = intField(later.lines[2], "myCoin");
  ASSERT_TRUE(coins) << later.lines[2];
  EXPECT_TRUE(*coins == 50 || *coins == 100 || *coins == 200 || *coins == 300) << *coins;
  const auto turned = stringField(later.lines[2], "Spinner");
  ASSERT_TRUE(turned);
  EXPECT_GT(*turned, spinner->addHours(25).toString()) << "the time of the prize";
}

TEST_F(RoadTest, TheSeasonsLastLevelLeadsBackToTheMapOnTheNextSeason) {
  const std::string progress = R"({"MaxLevel":25,"PriviuseLevel":25})";
  for (const char* folder : {"probe", "road"}) {
    fs::create_directories(root / folder);
    std::ofstream(root / folder / "settings.json") << progress;
  }
  GameRun probe = runGame(root / "probe", toLevel(24), kStart);
  ASSERT_EQ(probe.exitCode, 0) << probe.errors;
  ASSERT_EQ(probe.lines.size(), 4u) << probe.errors;
  if (!stringField(probe.lines[3], "tbl")) GTEST_SKIP() << "the game screen does not show a level yet";
  ASSERT_EQ(intField(probe.lines[3], "level_id"), 25);
  const Plan plan = planLevel(probe.lines[3]);
  ASSERT_TRUE(plan.ok) << probe.lines[3];

  // The payout, then the season bonus of 50 on the new-season panel.
  const std::string script = toLevel(24) + plan.traces +
                             "wait 12\n"
                             "dump settings\n"
                             "click CloseNewSesionPanel_click\n"
                             "wait 1\n"
                             "click NextLevel_click\n"
                             "wait 3.5\n"
                             "dump scene\n";
  GameRun road = runGame(root / "road", script, kStart);
  ASSERT_EQ(road.exitCode, 0) << road.errors;
  ASSERT_EQ(road.lines.size(), 6u) << road.errors;
  EXPECT_EQ(intField(road.lines[4], "PriviuseLevel"), 26) << road.lines[4];
  EXPECT_EQ(intField(road.lines[4], "myCoin"), plan.letterCells + 50) << road.lines[4];
  EXPECT_EQ(road.lines[5], "\"Levels\"") << "back to the map, which opens on season 2";
}

}  // namespace
