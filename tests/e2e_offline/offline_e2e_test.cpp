// `pellix --headless` started on the game screen with fresh data folders, against the shipped
// level database: every grid word of level 1 traced through the pointer, the win stored, the
// coins paid as they land, level 1 played again, and found words restored silently.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/utf8.h"
#include "puzzle/level_codec.h"

namespace {

namespace fs = std::filesystem;

struct GameRun {
  int exitCode = -1;
  std::vector<std::string> out;
  std::string err;
};

std::string sh(const std::string& s) { return "'" + s + "'"; }

GameRun pellix(const fs::path& data, const std::string& script) {
  const fs::path in = data.string() + ".in", err = data.string() + ".err";
  std::ofstream(in) << script;
  const std::string cmd = sh(PELLIX_BIN) + " --headless --script - --scene Offline --seed 3 --data-dir " +
                          sh(data.string()) + " < " + sh(in.string()) + " 2> " + sh(err.string());
  GameRun r;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    std::string line;
    char buf[4096];
    while (fgets(buf, sizeof buf, p)) {
      line += buf;
      if (line.back() == '\n') {
        line.pop_back();
        r.out.push_back(line);
        line.clear();
      }
    }
    const int status = pclose(p);
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::stringstream ss;
  ss << std::ifstream(err).rdbuf();
  r.err = ss.str();
  return r;
}

std::optional<std::string> text(const std::string& json, const std::string& key) {
  std::smatch m;
  if (std::regex_search(json, m, std::regex("\"" + key + "\":\"([^\"]*)\""))) return m[1].str();
  return std::nullopt;
}

std::optional<int> number(const std::string& json, const std::string& key) {
  std::smatch m;
  if (std::regex_search(json, m, std::regex("\"" + key + "\":(-?[0-9]+)"))) return std::stoi(m[1].str());
  return std::nullopt;
}

struct Level {
  std::vector<std::string> traces;   // one "trace ..." per distinct grid word
  std::vector<std::vector<std::pair<int, int>>> cells;
  int letterCells = 0;
};

// Button k of the wheel carries letter k of the decoded wheel letters.
std::optional<Level> plan(const std::string& json) {
  const auto rowcol = text(json, "rowcol"), tbl = text(json, "tbl"), characters = text(json, "characters");
  if (!rowcol || !tbl || !characters) return std::nullopt;
  const auto rows = pellix::SeperateRowCol(*rowcol, "Row"), cols = pellix::SeperateRowCol(*rowcol, "Col");
  if (!rows || !cols) return std::nullopt;
  pellix::LevelGrids g = pellix::MakeGrids(*rows, *cols);
  if (!pellix::FillArray(g, *tbl)) return std::nullopt;
  Level level;
  for (const auto& row : g.answer)
    for (const auto& cell : row) level.letterCells += !cell.empty();
  const std::u16string wheel = px::utf8::toU16(pellix::GetRealCharacters(*characters));
  std::set<std::string> seen;
  for (const pellix::WordPlace& place : pellix::GridWordPlaces(g.answer)) {
    if (!seen.insert(place.word).second) continue;
    std::vector<bool> used(wheel.size(), false);
    std::string cmd = "trace";
    for (const char16_t unit : px::utf8::toU16(place.word)) {
      std::size_t k = 0;
      while (k < wheel.size() && (used[k] || wheel[k] != unit)) ++k;
      if (k == wheel.size()) return std::nullopt;
      used[k] = true;
      cmd += " " + std::to_string(k);
    }
    level.traces.push_back(cmd);
    level.cells.push_back(place.cells);
  }
  return level;
}

class OfflineGame : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(fs::path(PELLIX_SOURCE_DIR) / "data" / "db_tessaro.db"))
      GTEST_SKIP() << "data/db_tessaro.db is not there yet";
    root = fs::temp_directory_path() /
           ("pellix_offline_e2e_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root);
    fs::create_directories(root);
    const GameRun probe = pellix(root / "probe", "wait 0.1\ndump level\n");
    ASSERT_EQ(probe.exitCode, 0) << probe.err;
    ASSERT_EQ(probe.out.size(), 1u) << probe.err;
    ASSERT_EQ(number(probe.out[0], "level_id"), 1) << probe.out[0];
    auto l = plan(probe.out[0]);
    ASSERT_TRUE(l) << "level 1 cannot be spelled from its wheel: " << probe.out[0];
    ASSERT_GE(l->traces.size(), 2u);
    level = *l;
  }
  void TearDown() override {
    if (!root.empty() && !HasFailure()) fs::remove_all(root);
  }

  std::string allWords() const {
    std::string s = "wait 2.5\n";   // the letters are on the wheel after 1.8 s
    for (const std::string& t : level.traces) s += t + "\nwait 0.8\n";
    return s;
  }

  fs::path root;
  Level level;
};

TEST_F(OfflineGame, FreshInstallWinsLevelOneTwice) {
  const std::string script = allWords() +
                             "dump settings\n"
                             "wait 9\n"
                             "dump settings\n"
                             "dump board\n";
  const GameRun first = pellix(root / "game", script);
  ASSERT_EQ(first.exitCode, 0) << first.err;
  ASSERT_EQ(first.out.size(), 3u) << first.err;
  // Right after the win the keys have moved; the coins are still on their way.
  EXPECT_EQ(number(first.out[0], "MaxLevel"), 1) << first.out[0];
  EXPECT_EQ(number(first.out[0], "PriviuseLevel"), 1) << first.out[0];
  EXPECT_LT(number(first.out[0], "myCoin").value_or(0), level.letterCells) << first.out[0];
  EXPECT_EQ(number(first.out[1], "myCoin"), level.letterCells) << first.out[1];
  EXPECT_EQ(first.out[2].find("\"1\""), std::string::npos) << "hidden cells left: " << first.out[2];

  // "PriviuseLevel" 1 opens level 1 again; its win is at the furthest level, so it pays again.
  const GameRun second = pellix(root / "game", "wait 0.1\ndump level\n" + allWords() + "wait 9\ndump settings\n");
  ASSERT_EQ(second.exitCode, 0) << second.err;
  ASSERT_EQ(second.out.size(), 2u) << second.err;
  EXPECT_EQ(number(second.out[0], "level_id"), 1);
  EXPECT_EQ(number(second.out[1], "MaxLevel"), 2) << second.out[1];
  EXPECT_EQ(number(second.out[1], "PriviuseLevel"), 2) << second.out[1];
  EXPECT_EQ(number(second.out[1], "myCoin"), 2 * level.letterCells) << second.out[1];
}

TEST_F(OfflineGame, FoundWordComesBackSilentlyOnTheNextStart) {
  const GameRun first = pellix(root / "game", "wait 2.5\n" + level.traces[0] + "\nwait 0.8\ndump sounds\ndump board\n");
  ASSERT_EQ(first.exitCode, 0) << first.err;
  ASSERT_EQ(first.out.size(), 2u) << first.err;
  EXPECT_NE(first.out[0].find("findword"), std::string::npos) << first.out[0];
  const std::string boardAfterWord = first.out[1];

  const GameRun again = pellix(root / "game", "wait 1.9\ndump board\nwait 1\ndump board\ndump sounds\n");
  ASSERT_EQ(again.exitCode, 0) << again.err;
  ASSERT_EQ(again.out.size(), 3u) << again.err;
  EXPECT_NE(again.out[0], boardAfterWord);
  EXPECT_EQ(again.out[1], boardAfterWord);
  EXPECT_EQ(again.out[2].find("findword"), std::string::npos) << again.out[2];
}

}  // namespace
