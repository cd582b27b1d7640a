#include "game/game_session.h"

#include <gtest/gtest.h>

#include "platform/log.h"
#include "tests/game/game_fixture.h"

namespace pellix::testing {
namespace {

LevelRecord record(const FixtureLevel& l) {
  return {std::to_string(l.id), l.rowcol, l.tbl, l.characters, l.otherwords, l.otherwords_finded, l.hardnes};
}

// The session plays a level with no engine, no screen and no store: the rules' decisions only.
TEST(GameSession, PlaysALevelWithoutAnEngine) {
  GameSession s;
  s.levelID = 7;
  ASSERT_TRUE(s.StartLevel(record(gridA(7)), "Level"));
  EXPECT_EQ(s.levelStartError, "");
  EXPECT_EQ(s.level.btnsText, "abcdef");
  EXPECT_EQ(s.Judge("acd").result, kNewGridWord);
  EXPECT_TRUE(s.Judge("acd").foundBefore);
  EXPECT_EQ(s.Judge("zz").result, kNothing);
  EXPECT_FALSE(s.CheckWin());
  s.Judge("fed");
  s.Judge("ba");
  EXPECT_TRUE(s.CheckWin());
  // A first win pays a coin per letter cell; a replay below the furthest level pays nothing.
  EXPECT_EQ(s.WinCoinsDue(7).level, 6);
  EXPECT_EQ(s.WinCoinsDue(9).level, 0);
}

TEST(GameSession, ARecordThatDoesNotDecodeStopsTheStart) {
  GameSession s;
  px::log::Capture log;
  EXPECT_FALSE(s.StartLevel({"1", "3", "ab2", "axbxcx", "", "", "3"}, "Match"));
  EXPECT_NE(s.levelStartError, "");
  EXPECT_TRUE(log.contains("Match start stopped: " + s.levelStartError));
  EXPECT_EQ(s.levelRecord.rowcol, "3");
}

}  // namespace
}  // namespace pellix::testing
