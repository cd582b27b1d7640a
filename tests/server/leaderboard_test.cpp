#include "server/leaderboard.h"

#include "harness.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <thread>

using namespace pellix::server;
namespace pt = pellix::server::testing;

TEST(Leaderboard, RanksByWinsThenTheEarlierFirstWinOrTheOlderAccount) {
  std::map<std::int64_t, std::string> names{{1, "old_one"}, {2, "new_one"}, {3, "third"}};
  const Leaderboard::Lookup lookup = [&](std::int64_t id) -> std::optional<std::pair<std::string, std::int64_t>> {
    auto it = names.find(id);
    if (it == names.end()) return std::nullopt;
    return std::make_pair(it->second, id);
  };
  Leaderboard board(2);
  const std::int64_t day = 100;
  board.add_win(2, day, 50);
  board.add_win(1, day, 100);
  board.add_win(1, day, 200);
  EXPECT_EQ(board.board(day, lookup), "old_one,1,2|new_one,2,1|");
  board.add_win(2, day, 300);  // 2 to 2: new_one won first that day
  EXPECT_EQ(board.board(day, lookup), "new_one,2,2|old_one,1,2|");
  EXPECT_EQ(board.board(std::nullopt, lookup), "old_one,1,2|new_one,2,2|");  // all time: the older account
  board.add_win(3, day + 1, 10);
  EXPECT_EQ(board.board(day + 1, lookup), "third,3,1|");
  EXPECT_EQ(board.board(day, lookup), "new_one,2,2|old_one,1,2|");  // yesterday now, still there
  EXPECT_EQ(board.score_of(2, day), 2);
  EXPECT_EQ(board.score_of(3, day), 0);
  names[1] = "renamed";
  board.touch();
  EXPECT_EQ(board.board(std::nullopt, lookup), "renamed,1,2|new_one,2,2|");
  board.add_win(3, day + 3, 10);  // days before yesterday are forgotten
  EXPECT_EQ(board.board(day, lookup), "");
}

// Accounts learnt from other nodes take the accounts lock and then the board's; drawing the board looks
// names up. Neither may wait on the other.
TEST(Leaderboard, AccountNoticesWhileTheBoardIsDrawnNeverStallTheServer) {
  pt::NoticeFedStore store;
  ManualClock clock;
  GameServer game(pt::unlimited(), {}, store, clock, {});
  ASSERT_TRUE(store.notice);
  std::atomic<bool> done{false};
  std::thread watchdog([&] {
    for (int i = 0; i < 300 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (done) return;
    std::fprintf(stderr, "the board and the accounts deadlocked\n");
    std::abort();  // the stalled threads can never be joined
  });
  std::vector<std::thread> drawers;
  for (int t = 0; t < 2; ++t) {
    drawers.emplace_back([&] {
      while (!done) game.handle("/leaderboard.php?type=total&username=player_1");
    });
  }
  for (std::int64_t id = 1; id <= 3000; ++id) store.notice(pt::account_notice(id, id % 7 + 1));
  done = true;
  for (auto& d : drawers) d.join();
  watchdog.join();
  EXPECT_TRUE(pt::has(game.handle("/leaderboard.php?type=total&username=player_1").body, "player_"));
}
