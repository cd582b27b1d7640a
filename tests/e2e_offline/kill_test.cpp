// `pellix --headless` killed with SIGKILL at random moments while it wins levels of the shipped
// database, round after round on one data folder: after every kill the stored progress and coins
// are either those before the win or those after it, never a win without its coins, coins
// without their win, or a win paid twice.
//
// PELLIX_KILL_ROUNDS (default 4) sets the number of rounds, PELLIX_KILL_SEED the random seed,
// PELLIX_KILL_FROM (default 24) the level the first round plays, so a few rounds cross the end
// of a season. scripts/kill-test runs many rounds.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <string>

#include "puzzle/rules.h"
#include "tests/support/child_process.h"
#include "tests/support/game_dumps.h"
#include "tests/support/test_dir.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using pellix::testing::ChildProcess;

long envNumber(const char* name, long otherwise) {
  const char* v = std::getenv(name);
  return v && *v ? std::strtol(v, nullptr, 10) : otherwise;
}

struct Stored {
  int priviuse = 0, max = 0, coins = 0;
  bool operator==(const Stored&) const = default;
};

std::string describe(const Stored& s) {
  return "PriviuseLevel " + std::to_string(s.priviuse) + ", MaxLevel " + std::to_string(s.max) + ", myCoin " +
         std::to_string(s.coins);
}

// What the data folder holds; a settings file the game could not read fails the test.
Stored readStored(const fs::path& data) {
  Stored s;
  std::ifstream in(data / "settings.json");
  if (!in) return s;
  const nlohmann::json j = nlohmann::json::parse(in, nullptr, false);
  EXPECT_TRUE(j.is_object()) << "the settings file is not whole";
  s.priviuse = j.value("PriviuseLevel", 0);
  s.max = j.value("MaxLevel", 0);
  s.coins = j.value("myCoin", 0);
  return s;
}

class Game {
 public:
  Game(const fs::path& data, const fs::path& log, unsigned seed)
      : proc_({PELLIX_BIN, "--headless", "--verbose", "--script", "-", "--scene", "Offline", "--seed", std::to_string(seed),
               "--data-dir", data.string()},
              log) {}
  bool send(const std::string& lines) { return proc_.send(lines); }
  std::string line() { return proc_.readLine(60); }
  // Sends `lines` and then a dump, and waits for the dump: everything before it has run.
  bool sync(const std::string& lines) { return send(lines + "dump scene") && !line().empty(); }
  void kill() {
    proc_.signal(SIGKILL);
    proc_.waitForExit(10);
    proc_.finish();
  }
  void end() { proc_.finish(); }

 private:
  ChildProcess proc_;
};

struct Round {
  int level = 0;
  int letterCells = 0;
  std::string before, last;   // the traces up to the last word; the last word and the payout
};

// How many saved words the level start restores: a round killed before its win leaves them.
int savedWords(const nlohmann::json& settings, int level) {
  if (pellix::testing::intField(settings, "PriviuseLevelFindedID").value_or(0) != level) return 0;
  const std::string saved = pellix::testing::textField(settings, "PriviuseLevelFinded").value_or("");
  int n = 0;
  std::istringstream pieces(saved);
  for (std::string piece; std::getline(pieces, piece, '|');)
    n += piece.find_first_not_of(" \t\r\n") != std::string::npos;
  return n;
}

std::optional<Round> prepare(Game& game) {
  if (!game.send("wait 0.1\ndump level\ndump settings")) return std::nullopt;
  const nlohmann::json level = pellix::testing::parseDump(game.line());
  const nlohmann::json settings = pellix::testing::parseDump(game.line());
  const auto id = pellix::testing::intField(level, "level_id");
  const auto plan = pellix::testing::planLevel(level);
  if (!id || !plan) return std::nullopt;
  const auto words = plan->distinct();
  if (words.empty()) return std::nullopt;
  // Saved words come back from 2 s after the start, one every 0.3 s, and may complete the grid. A
  // trace under way at that win is cut short and still judged, and a grid word's first letters can
  // be a bonus word with a coin of its own; so the traces begin once the restore is over.
  const double restore = 0.3 * savedWords(settings, *id);
  Round r{*id, plan->letterCells, "wait " + std::to_string(2.5 + restore) + "\n", ""};
  for (std::size_t i = 0; i + 1 < words.size(); ++i) r.before += words[i].command + "\nwait 0.8\n";
  // The win panel comes 0.7 s after the last word; its coins then take about 5 s to land.
  r.last = words.back().command + "\nwait 8\n";
  return r;
}

TEST(KillDuringWins, NoWinLosesItsCoinsAndNoneIsPaidTwice) {
  if (!fs::exists(fs::path(PELLIX_SOURCE_DIR) / "data" / "db_tessaro.db"))
    GTEST_SKIP() << "data/db_tessaro.db is not there yet";
  const long rounds = envNumber("PELLIX_KILL_ROUNDS", 4);
  const auto seed = static_cast<unsigned>(envNumber("PELLIX_KILL_SEED", std::random_device{}()));
  const int from = static_cast<int>(envNumber("PELLIX_KILL_FROM", 24));
  std::mt19937 random(seed);
  RecordProperty("seed", std::to_string(seed));
  std::cout << "kill test: " << rounds << " rounds, seed " << seed << ", from level " << from << std::endl;

  const fs::path root = pellix::testing::freshTestDir("pellix_kill_");
  const fs::path data = root / "data";
  fs::create_directories(data);
  std::ofstream(data / "settings.json") << nlohmann::json{{"PriviuseLevel", from}, {"MaxLevel", from}}.dump();

  // How long the last word and the payout take here, in real time, so kills fall inside them.
  double span = 0;
  {
    const fs::path probe = root / "probe";
    fs::create_directories(probe);
    fs::copy_file(data / "settings.json", probe / "settings.json");
    Game game(probe, root / "probe.log", seed);
    const auto round = prepare(game);
    ASSERT_TRUE(round) << "level " << from << " cannot be spelled from its wheel";
    ASSERT_TRUE(game.sync(round->before));
    const auto start = Clock::now();
    ASSERT_TRUE(game.sync(round->last));
    span = std::chrono::duration<double>(Clock::now() - start).count();
    game.end();
  }

  int wins = 0, killedBefore = 0;
  for (long n = 0; n < rounds; ++n) {
    const Stored before = readStored(data);
    Game game(data, root / "game.log", seed + static_cast<unsigned>(n));
    const auto round = prepare(game);
    ASSERT_TRUE(round) << "round " << n << ": the level cannot be spelled";
    ASSERT_TRUE(game.sync(round->before)) << "round " << n;
    ASSERT_TRUE(game.send(round->last));
    // Anywhere from the last word to a little past the end of the payout.
    std::uniform_int_distribution<long> delay(0, static_cast<long>(span * 1.1e6));
    usleep(static_cast<useconds_t>(delay(random)));
    game.kill();

    const pellix::LevelNumbers next =
        pellix::levelNumbersAfterWin({before.priviuse, before.max}, 5000);
    const bool firstWin = round->level >= before.max;
    const int paid = firstWin ? round->letterCells + (round->level % 25 == 0 ? 50 : 0) : 0;
    const Stored won{next.priviuseLevel, next.maxLevel, before.coins + paid};
    const Stored after = readStored(data);
    if (after == won) {
      ++wins;
    } else {
      ++killedBefore;
      ASSERT_EQ(after, before) << "round " << n << " (level " << round->level << ", seed " << seed
                               << "): neither as before the win (" << describe(before) << ") nor as after it ("
                               << describe(won) << "): " << describe(after);
    }
    for (const auto& e : fs::directory_iterator(data)) {
      ASSERT_EQ(e.path().filename().string().find(".corrupt-"), std::string::npos)
          << "round " << n << ": a file was kept aside: " << e.path().filename();
    }
  }
  std::cout << "kill test: " << wins << " kills after the win was stored, " << killedBefore << " before" << std::endl;
  if (!HasFailure()) pellix::testing::removeTestDir(root);
}

}  // namespace
