#include "server/leaderboard.h"

#include <gtest/gtest.h>

#include <map>

using namespace pellix::server;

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
