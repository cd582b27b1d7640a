// `pellix --headless` started on the game screen with fresh data folders, against the shipped
// level database: every grid word of level 1 traced through the pointer, the win stored, the
// coins stored with it and counted as they land, level 1 played again, and found words restored
// silently.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/game_dumps.h"
#include "tests/support/test_dir.h"

namespace {

namespace fs = std::filesystem;
using pellix::testing::ProcessRun;
using pellix::testing::WordTrace;

ProcessRun pellix(const fs::path& data, const std::string& script) {
  return pellix::testing::runHeadless(PELLIX_BIN, {"--scene", "Offline", "--seed", "3", "--data-dir", data.string()},
                                      script);
}

std::optional<int> number(const std::string& line, const std::string& key) {
  return pellix::testing::intField(pellix::testing::parseDump(line), key);
}

class OfflineGame : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(fs::path(PELLIX_SOURCE_DIR) / "data" / "db_tessaro.db"))
      GTEST_SKIP() << "data/db_tessaro.db is not there yet";
    root = pellix::testing::freshTestDir("pellix_offline_e2e_");
    const ProcessRun probe = pellix(root / "probe", "wait 0.1\ndump level\n");
    ASSERT_EQ(probe.exitCode, 0) << probe.err;
    ASSERT_EQ(probe.lines.size(), 1u) << probe.err;
    ASSERT_EQ(number(probe.lines[0], "level_id"), 1) << probe.lines[0];
    const auto plan = pellix::testing::planLevel(pellix::testing::parseDump(probe.lines[0]));
    ASSERT_TRUE(plan) << "level 1 cannot be spelled from its wheel: " << probe.lines[0];
    words = plan->distinct();
    letterCells = plan->letterCells;
    ASSERT_GE(words.size(), 2u);
  }
  void TearDown() override {
    if (!root.empty() && !HasFailure()) pellix::testing::removeTestDir(root);
  }

  std::string allWords() const {
    std::string s = "wait 2.5\n";   // the letters are on the wheel after 1.8 s
    for (const WordTrace& w : words) s += w.command + "\nwait 0.8\n";
    return s;
  }

  fs::path root;
  std::vector<WordTrace> words;   // one per distinct grid word
  int letterCells = 0;
};

TEST_F(OfflineGame, FreshInstallWinsLevelOneTwice) {
  const std::string script = allWords() +
                             "dump settings\n"
                             "wait 9\n"
                             "dump settings\n"
                             "dump board\n";
  const ProcessRun first = pellix(root / "game", script);
  ASSERT_EQ(first.exitCode, 0) << first.err;
  ASSERT_EQ(first.lines.size(), 3u) << first.err;
  // Right after the win the keys have moved and the coins are stored with them, still on their
  // way to the counter.
  EXPECT_EQ(number(first.lines[0], "MaxLevel"), 1) << first.lines[0];
  EXPECT_EQ(number(first.lines[0], "PriviuseLevel"), 1) << first.lines[0];
  EXPECT_EQ(number(first.lines[0], "myCoin"), letterCells) << first.lines[0];
  EXPECT_EQ(number(first.lines[1], "myCoin"), letterCells) << first.lines[1];
  EXPECT_EQ(first.lines[2].find("\"1\""), std::string::npos) << "hidden cells left: " << first.lines[2];

  // "PriviuseLevel" 1 opens level 1 again; its win is at the furthest level, so it pays again.
  const ProcessRun second = pellix(root / "game", "wait 0.1\ndump level\n" + allWords() + "wait 9\ndump settings\n");
  ASSERT_EQ(second.exitCode, 0) << second.err;
  ASSERT_EQ(second.lines.size(), 2u) << second.err;
  EXPECT_EQ(number(second.lines[0], "level_id"), 1);
  EXPECT_EQ(number(second.lines[1], "MaxLevel"), 2) << second.lines[1];
  EXPECT_EQ(number(second.lines[1], "PriviuseLevel"), 2) << second.lines[1];
  EXPECT_EQ(number(second.lines[1], "myCoin"), 2 * letterCells) << second.lines[1];
}

TEST_F(OfflineGame, FoundWordComesBackSilentlyOnTheNextStart) {
  const ProcessRun first = pellix(root / "game", "wait 2.5\n" + words[0].command + "\nwait 0.8\ndump sounds\ndump board\n");
  ASSERT_EQ(first.exitCode, 0) << first.err;
  ASSERT_EQ(first.lines.size(), 2u) << first.err;
  EXPECT_NE(first.lines[0].find("findword"), std::string::npos) << first.lines[0];
  const std::string boardAfterWord = first.lines[1];

  const ProcessRun again = pellix(root / "game", "wait 1.9\ndump board\nwait 1\ndump board\ndump sounds\n");
  ASSERT_EQ(again.exitCode, 0) << again.err;
  ASSERT_EQ(again.lines.size(), 3u) << again.err;
  EXPECT_NE(again.lines[0], boardAfterWord);
  EXPECT_EQ(again.lines[1], boardAfterWord);
  EXPECT_EQ(again.lines[2].find("findword"), std::string::npos) << again.lines[2];
}

TEST_F(OfflineGame, AHeadlessRunPrintsOnlyItsDumpsAndProblemsUnlessVerbose) {
  const std::vector<std::string> base = {PELLIX_BIN, "--headless", "--script", "-", "--scene", "Offline",
                                         "--data-dir", (root / "quiet").string()};
  const ProcessRun quiet = pellix::testing::runProcess(base, "screenshot " + (root / "first.png").string() +
                                                                 "\nwait 0.5\ndump scene\n");
  EXPECT_EQ(quiet.exitCode, 0) << quiet.err;
  EXPECT_EQ(quiet.lines, std::vector<std::string>{"\"Offline\""});
  EXPECT_EQ(quiet.err, "") << "the debug log stays in the log file";
  EXPECT_TRUE(fs::exists(root / "first.png")) << "a script may open with a screenshot";
  EXPECT_TRUE(fs::exists(root / "quiet" / "pellix.log"));

  // A problem is still told; --verbose adds the debug log.
  const ProcessRun failing = pellix::testing::runProcess(base, "wiat 1\n");
  EXPECT_EQ(failing.exitCode, 1);
  EXPECT_NE(failing.err.find("unknown command: wiat"), std::string::npos) << failing.err;
  std::vector<std::string> verbose = base;
  verbose.push_back("--verbose");
  const ProcessRun chatty = pellix::testing::runProcess(verbose, "wait 0.5\n");
  EXPECT_NE(chatty.err.find("Package folder"), std::string::npos) << chatty.err;
}

}  // namespace
