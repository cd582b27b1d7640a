#include <gtest/gtest.h>

#include <sstream>

#include "platform/driver.h"
#include "tests/game/game_fixture.h"

namespace pellix::testing {
namespace {

// One row "b a x . b a": the word "ab" leaves three hidden cells, "xab" none.
class Hints : public GameFixture {
 protected:
  GameManager& open() {
    levels({{1, "16", "bax0ba2", encodeLetters("abx"), "", "", "3"}});
    return play(1);
  }
};

TEST_F(Hints, TwoHiddenCellsRevealTheFirstEverySeed) {
  for (std::uint64_t seed = 1; seed <= 8; ++seed) {
    GameManager& gm = open();
    engine->random().setSeed(seed);
    gm.level.myAnswer[0][0] = "b";   // hidden: columns 1 and 2
    gm.level.myAnswer[0][4] = "b";
    gm.level.myAnswer[0][5] = "a";
    sounds().clear();
    gm.ShowRandomCharachter();
    EXPECT_EQ(board(gm), std::vector<std::string>{"ba#.ba"}) << seed;
    EXPECT_EQ(gm.level.newAnswer[0][1], 1);
    EXPECT_EQ(sounds(), std::vector<std::string>{"tap"});
    EXPECT_TRUE(gm.isPlaying);
  }
}

TEST_F(Hints, LastHiddenCellWinsAndIsNotAFoundWord) {
  GameManager& gm = open();
  ASSERT_EQ(gm.CheckAnswer("ab", false), 1);
  gm.level.myAnswer[0][0] = "b";
  gm.level.myAnswer[0][1] = "a";
  gm.ShowRandomCharachter();
  EXPECT_EQ(board(gm), std::vector<std::string>{"bax.ba"});
  EXPECT_FALSE(gm.isPlaying);
  EXPECT_TRUE(gm.winPanelPlaying);
  EXPECT_EQ(gm.level.words_finded, std::vector<std::string>{"ab"});
  // A full board: nothing more to give.
  sounds().clear();
  gm.ShowRandomCharachter();
  EXPECT_TRUE(sounds().empty());
}

TEST_F(Hints, HintedLettersAreNotRestored) {
  GameManager& gm = open();
  ASSERT_EQ(gm.CheckAnswer("ab", false), 1);
  gm.ShowRandomCharachter();
  GameManager& again = play(1);
  wait(2.5);
  EXPECT_EQ(board(again), std::vector<std::string>{"###.ba"});
}

TEST_F(Hints, DumpsShowTheLevelAsStoredAndTheBoardOrNull) {
  std::ostringstream out;
  px::Driver driver(*engine, out, [this](double dt) { engine->step(dt); });
  GameManager::Instance.clear();
  ASSERT_TRUE(driver.command("dump board"));
  ASSERT_TRUE(driver.command("dump level"));
  open();
  ASSERT_TRUE(driver.command("dump board"));
  ASSERT_TRUE(driver.command("dump level"));
  EXPECT_EQ(out.str(),
            "null\nnull\n"
            "[[\"1\",\"1\",\"1\",\"\",\"1\",\"1\"]]\n"
            "{\"level_id\":1,\"rowcol\":\"16\",\"tbl\":\"bax0ba2\",\"characters\":\"axbxxx\",\"otherwords\":\"\","
            "\"hardnes\":3}\n");
}

}  // namespace
}  // namespace pellix::testing
