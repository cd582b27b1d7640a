// The win, the next level and the season end through the game binary, with frames of uneven
// length as a loaded machine delivers them: whatever the pacing, each sequence plays once.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/game_dumps.h"
#include "tests/support/test_dir.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using pellix::testing::ProcessRun;

// Compared with whole dumped texts, so a label that merely contains one of these phrases does not
// count.
constexpr const char* kNext = "مرحله بعد";
constexpr const char* kWon = "آفرین!";
constexpr const char* kSeasonOver = "فصل تمام شد!";

// Runs the game once on `data`. The game's own seed is fixed at 3, so between pacings only the
// `pace` line varies.
ProcessRun pellix(const fs::path& data, const std::string& script) {
  return pellix::testing::runHeadless(PELLIX_BIN, {"--scene", "Offline", "--seed", "3", "--data-dir", data.string()},
                                      script);
}

// What the player reads at one moment.
struct Seen {
  // Empty when the dump has no "CoinText", which keeps a missing counter apart from one that reads
  // 0.
  std::optional<int> counter;
  bool next = false, won = false, seasonOver = false;
};

// Folds one `dump texts` line into flags. Each flag is or-ed over the entries, so one match
// anywhere in the list sets it and later entries cannot clear it.
Seen seen(const std::string& line) {
  Seen s;
  for (const json& t : pellix::testing::parseDump(line)) {
    const std::string text = t.value("text", ""), name = t.value("name", "");
    if (name == "CoinText") s.counter = std::stoi(text);
    s.next = s.next || text == kNext;
    s.won = s.won || text == kWon;
    s.seasonOver = s.seasonOver || text == kSeasonOver;
  }
  return s;
}

// Counts how often a shown thing appears (hidden to shown).
struct Appearances {
  // Samples shown, shown, hidden, shown give 2. `was` starts false, so a thing already visible in
  // the first sample counts as one appearance; afterwards it tells whether the last sample still
  // showed it.
  int count = 0;
  bool was = false;
  void see(bool now) {
    if (now && !was) ++count;
    was = now;
  }
};

// `min` and `max` are frame lengths in seconds; equal values give an even pace.
struct Pacing {
  int seed;
  double min, max;
};
// Even at 4 ms and at 100 ms, and uneven across both with several seeds.
const Pacing kPacings[] = {{1, 0.004, 0.004}, {1, 0.1, 0.1}, {1, 0.004, 0.12}, {2, 0.004, 0.12},
                           {3, 0.004, 0.2},   {4, 0.03, 0.25}, {5, 0.004, 0.25}};

// std::to_string writes six decimals, so the first pacing becomes "pace 1 0.004000 0.004000".
std::string paceLine(const Pacing& p) {
  return "pace " + std::to_string(p.seed) + " " + std::to_string(p.min) + " " + std::to_string(p.max) + "\n";
}

// A test takes a fresh folder for each pacing, because a win moves the level stored there and the
// next pacing must open on the same level again.
class Pacings : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(fs::path(PELLIX_SOURCE_DIR) / "data" / "db_tessaro.db"))
      GTEST_SKIP() << "data/db_tessaro.db is not there yet";
    root = pellix::testing::freshTestDir("pellix_pacing_");
  }
  void TearDown() override {
    // `root` is still empty when SetUp skipped, and then there is nothing to remove.
    if (!root.empty() && !HasFailure()) pellix::testing::removeTestDir(root);
  }

  // A data folder on `level`, reached before (MaxLevel = level: its win pays), with 40 coins.
  fs::path dataAt(const std::string& name, int level) {
    const fs::path dir = root / name;
    fs::create_directories(dir);
    std::ofstream(dir / "settings.json") << json{{"PriviuseLevel", level}, {"MaxLevel", level}, {"myCoin", 40},
                                                 {"Rated", 1}}
                                                .dump();
    return dir;
  }

  // The traces that win the level this folder opens on.
  std::string winning(const fs::path& dir) {
    // This unpaced run only reads the level. It traces no word, so the folder still opens on the
    // same level for the real run.
    const ProcessRun probe = pellix(dir, "wait 0.1\ndump level\n");
    EXPECT_EQ(probe.exitCode, 0) << probe.err;
    // Failure is passed on as an empty string, since the fatal ASSERT macros cannot be used in a
    // function that returns a value; the tests assert on it.
    if (probe.lines.size() != 1) return "";
    const auto plan = pellix::testing::planLevel(pellix::testing::parseDump(probe.lines[0]));
    EXPECT_TRUE(plan) << probe.lines[0];
    if (!plan) return "";
    std::string s = "wait 2.5\n";
    for (const auto& w : plan->distinct()) s += w.command + "\nwait 0.8\n";
    return s;
  }

  // A folder on `level` and the script that sets the pace and wins that level.
  std::string paceAndWin(const Pacing& p, const std::string& what, int level, fs::path& dir) {
    // Seed and `max` together name the folder, e.g. "win1_0.120000", so no two entries of kPacings
    // may share both.
    dir = dataAt(what + std::to_string(p.seed) + "_" + std::to_string(p.max), level);
    const std::string play = winning(dir);
    EXPECT_FALSE(play.empty());
    // The pace comes first, so the level's start and the traces run under it too.
    return play.empty() ? "" : paceLine(p) + play;
  }

  fs::path root;
};

TEST_F(Pacings, TheWinPaysOnceAndItsButtonComesOnceAtAnyPace) {
  for (const Pacing& p : kPacings) {
    SCOPED_TRACE(paceLine(p));
    fs::path dir;
    const std::string start = paceAndWin(p, "win", 7, dir);
    ASSERT_FALSE(start.empty());
    std::string script = start;
    // 24 samples half a second apart cover 12 s; with the settings line at the end the run prints
    // 25 lines.
    for (int i = 0; i < 24; ++i) script += "dump texts\nwait 0.5\n";
    script += "dump settings\n";
    const ProcessRun run = pellix(dir, script);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    ASSERT_EQ(run.lines.size(), 25u) << run.err;
    // Below any balance, so the first sample passes the comparison.
    int last = -1;
    Appearances next, won;
    for (std::size_t i = 0; i + 1 < run.lines.size(); ++i) {
      const Seen s = seen(run.lines[i]);
      ASSERT_TRUE(s.counter) << run.lines[i];
      EXPECT_GE(*s.counter, last) << "the counter went down at " << i * 0.5 << " s";
      last = *s.counter;
      next.see(s.next);
      won.see(s.won);
    }
    EXPECT_EQ(won.count, 1);
    EXPECT_TRUE(won.was) << "the win panel left before its button was pressed";
    EXPECT_EQ(next.count, 1);
    EXPECT_TRUE(next.was);
    const json settings = pellix::testing::parseDump(run.lines.back());
    EXPECT_EQ(last, settings.value("myCoin", 0)) << "every coin landed";
    // The folder began with 40 coins, so the win must have added some.
    EXPECT_GT(last, 40);
  }
}

TEST_F(Pacings, TheNextLevelComesOnceAndTheLevelOnlyGoesForward) {
  for (const Pacing& p : kPacings) {
    SCOPED_TRACE(paceLine(p));
    fs::path dir;
    const std::string start = paceAndWin(p, "next", 7, dir);
    ASSERT_FALSE(start.empty());
    std::string script = start + "wait 7\nclick NextLevel_click\n";
    // Each sample prints two lines, level then texts, hence 48 lines and a loop step of 2. Line i
    // belongs to 0.125 * i seconds: i = 8 is the fifth pair, 1 s after the first.
    for (int i = 0; i < 24; ++i) script += "dump level\ndump texts\nwait 0.25\n";
    const ProcessRun run = pellix(dir, script);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    ASSERT_EQ(run.lines.size(), 48u) << run.err;
    int level = 7;
    Appearances won;
    bool onEight = false;
    for (std::size_t i = 0; i < run.lines.size(); i += 2) {
      // A dump without a level gives -1, which fails the comparison below.
      const int now = pellix::testing::intField(pellix::testing::parseDump(run.lines[i]), "level_id").value_or(-1);
      EXPECT_GE(now, level) << "the level went back at " << i * 0.125 << " s";
      level = now;
      const Seen s = seen(run.lines[i + 1]);
      won.see(s.won);
      if (now == 8) {
        onEight = true;
        EXPECT_FALSE(s.won) << "level 7's win panel over level 8 at " << i * 0.125 << " s";
      }
    }
    EXPECT_TRUE(onEight);
    // The level never fell in the loop, so ending on 8 also rules out having gone past it.
    EXPECT_EQ(level, 8);
    // Zero is fine here: sampling starts after the click, when the panel may already be gone.
    EXPECT_LE(won.count, 1);
  }
}

TEST_F(Pacings, TheSeasonPanelLeadsOnToTheNextSeasonsFirstLevel) {
  // The even short frames, the uneven ones up to 0.12 s and the widest range stand in for the full
  // list.
  for (const Pacing& p : {kPacings[0], kPacings[2], kPacings[6]}) {
    SCOPED_TRACE(paceLine(p));
    fs::path dir;
    const std::string start = paceAndWin(p, "season", 25, dir);
    ASSERT_FALSE(start.empty());
    std::string script = start;
    for (int i = 0; i < 20; ++i) script += "dump texts\nwait 0.5\n";
    script += "click CloseNewSesionPanel_click\n";
    // Here the texts come before the level. 20 single lines and 16 pairs make 52.
    for (int i = 0; i < 16; ++i) script += "dump texts\ndump level\nwait 0.25\n";
    const ProcessRun run = pellix(dir, script);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    ASSERT_EQ(run.lines.size(), 52u) << run.err;
    Appearances season, won;
    int last = -1;
    for (std::size_t i = 0; i < 20; ++i) {
      const Seen s = seen(run.lines[i]);
      season.see(s.seasonOver);
      if (s.counter) {
        EXPECT_GE(*s.counter, last);
        last = *s.counter;
      }
    }
    EXPECT_EQ(season.count, 1);
    EXPECT_TRUE(season.was);
    int level = 25;
    // `won` is fed only from the samples after the click, so a win panel shown before the season
    // panel is not counted.
    for (std::size_t i = 20; i < run.lines.size(); i += 2) {
      const Seen s = seen(run.lines[i]);
      won.see(s.won);
      // The pairs at i = 20, 22 and 24, up to 0.5 s after the click, may still show the closing
      // panel; from i = 26 it must be gone.
      EXPECT_FALSE(s.seasonOver && i > 24) << "the season panel came back";
      const int now = pellix::testing::intField(pellix::testing::parseDump(run.lines[i + 1]), "level_id").value_or(-1);
      EXPECT_GE(now, level);
      level = now;
    }
    EXPECT_EQ(won.count, 0) << "level 25's win panel came back after the season panel";
    EXPECT_EQ(level, 26);
  }
}

}  // namespace
