#include <gtest/gtest.h>

#include "tests/game/game_fixture.h"

namespace pellix::testing {
namespace {

struct Step {
  std::string word;
  int code;
};

struct WordCase {
  const char* name;
  std::string rowcol, tbl, otherwords, found;
  std::vector<Step> steps;
  std::vector<std::string> after;   // '.' no cell, '#' hidden
};

// Grids, drawn left to right (row pieces read right to left):
//   A:  a b .      B:  a . . a      C:  a .      D:  b a x . b a
//       c . .          b . . b          b c
//       d e f          . b a .          . d
//                                       e .
//                                       g h
const std::vector<WordCase> kCases = {
    {"ColumnThenRowsAndTheWin", "33", "ab01c001def2", "", "",
     {{"acd", 1}, {"acd", 0}, {"def", 0}, {"c", 0}, {"fed", 1}, {"ba", 1}},
     {"ab.", "c..", "def"}},
    {"NewWordTakesOnlyTheFirstColumn", "34", "a00a1b00b10ba02", "", "", {{"ab", 1}},
     {"a..#", "b..#", ".##."}},
    {"RepeatedWordShowsEveryPlace", "34", "a00a1b00b10ba02", "", "", {{"ab", 1}, {"ab", 0}},
     {"a..a", "b..b", ".ba."}},
    {"ColumnGoesOnAfterAGapAndLateRunsNeverMatch", "52", "a01bc10d1e01gh2", "", "",
     {{"eg", 0}, {"cd", 0}, {"ab", 1}, {"cb", 1}, {"hg", 1}},
     {"a.", "bc", ".#", "e.", "gh"}},
    {"RowPieceRevealsItsOwnCells", "16", "bax0ba2", "", "", {{"ab", 1}}, {"###.ba"}},
    {"BonusWordsOnceThenFoundBefore", "33", "ab01c001def2", "zz,yy", "yy,",
     {{"zz", 2}, {"zz", 3}, {"yy", 3}, {"", 0}, {"q", 0}},
     {"##.", "#..", "###"}},
};

class WordCheck : public GameFixture, public ::testing::WithParamInterface<WordCase> {};

TEST_P(WordCheck, ResultsAndBoard) {
  const WordCase& c = GetParam();
  levels({{1, c.rowcol, c.tbl, encodeLetters("abc"), c.otherwords, c.found, "3"}});
  GameManager& gm = play(1);
  for (const Step& s : c.steps) EXPECT_EQ(gm.CheckAnswer(s.word, false), s.code) << s.word;
  EXPECT_EQ(board(gm), c.after);
}

INSTANTIATE_TEST_SUITE_P(Cases, WordCheck, ::testing::ValuesIn(kCases),
                         [](const auto& param) { return std::string(param.param.name); });

using WordCheckEffects = GameFixture;

TEST_F(WordCheckEffects, NewWordFliesInAndIsSavedRepeatedWordWiggles) {
  levels({{4, "34", "a00a1b00b10ba02", encodeLetters("ab"), "", "", "3"}});
  GameManager& gm = play(4);
  sounds().clear();
  ASSERT_EQ(gm.CheckAnswer("ab", false), 1);
  EXPECT_EQ(gm.level.newAnswer[0][0], 1);
  EXPECT_EQ(gm.level.newAnswer[1][0], 1);
  EXPECT_EQ(gm.level.newAnswer[0][3], 0);
  EXPECT_EQ(sounds(), std::vector<std::string>{"findword"});
  EXPECT_EQ(engine->settings().getString("PriviuseLevelFinded"), "ab|");
  EXPECT_EQ(engine->settings().getInt("PriviuseLevelFindedID"), 4);

  sounds().clear();
  ASSERT_EQ(gm.CheckAnswer("ab", false), 0);
  for (auto [r, col] : {std::pair{0, 0}, {1, 0}, {0, 3}, {1, 3}, {2, 1}, {2, 2}}) EXPECT_EQ(gm.level.newAnswer[r][col], 2);
  EXPECT_EQ(count("repeatedword"), 3);
  EXPECT_EQ(count("findword"), 0);
  EXPECT_EQ(engine->settings().getString("PriviuseLevelFinded"), "ab|");

  // The next check clears the marks; the redraw wiggles the cells of the repeated word.
  wait(0.1);
  px::GameObject* tbl = gm.tblPanel.get();
  ASSERT_NE(tbl, nullptr);
  int turned = 0;
  for (px::GameObject* cell : tbl->children()) turned += cell->localRotation() > 1.f ? 1 : 0;
  EXPECT_EQ(turned, 6);
}

TEST_F(WordCheckEffects, AWordThatIsNoWordHasASoundOfItsOwnWhileEffectsAreOn) {
  levels({{4, "34", "a00a1b00b10ba02", encodeLetters("ab"), "zz", "", "3"}});
  GameManager& gm = play(4);
  const struct {
    const char* word;
    bool effectsOn;
    std::vector<std::string> heard;
  } cases[] = {{"ba", true, {"wrongword"}},   {"ba", false, {}}, {"a", true, {}},
               {"zz", true, {"coin"}},         {"ab", true, {"findword"}}, {"ab", true, {"repeatedword", "repeatedword", "repeatedword"}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    SoundManager::instance.get(*engine)->SoundEffectsON = c.effectsOn;
    sounds().clear();
    gm.CheckAnswer(c.word, false);
    EXPECT_EQ(sounds(), c.heard);
  }
  SoundManager::instance.get(*engine)->SoundEffectsON = true;
}

// The bonus word's coin is stored with the word, after it, by the frame's writes; the counter
// shows it when the flying coin lands.
TEST_F(WordCheckEffects, BonusCoinIsStoredWithTheWordAndCountedWhenItLands) {
  levels({{2, "33", "ab01c001def2", encodeLetters("abc"), "zz", "", "3"}});
  engine->settings().load(dir / "settings.json");
  engine->settings().setInt("myCoin", 4);
  GameManager& gm = play(2);
  wait(0.5);
  sounds().clear();
  ASSERT_EQ(gm.CheckAnswer("zz", false), 2);
  EXPECT_EQ(sounds(), std::vector<std::string>{"coin"});
  wait(0.02);
  engine->settings().settle();
  px::Settings onDisk;
  onDisk.load(dir / "settings.json");
  EXPECT_EQ(onDisk.getInt("myCoin"), 5);
  {
    auto r = db().GetLevel(2);
    ASSERT_TRUE(r && r->Read());
    EXPECT_EQ(r->GetString("otherwords_finded"), "zz,");
  }
  wait(1.7);
  EXPECT_EQ(gm.coinText->text, "4");
  wait(0.2);
  EXPECT_EQ(gm.coinText->text, "5");
  EXPECT_EQ(engine->settings().getInt("myCoin"), 5);
  EXPECT_EQ(count("bonus"), 1);
  // The found list went to the database and comes back with the level.
  EXPECT_EQ(gm.CheckAnswer("zz", false), 3);
  GameManager& again = play(2);
  EXPECT_TRUE(again.level.otherAnswer.empty());
  EXPECT_EQ(again.level.otherAnswer_finded, (std::vector<std::string>{"zz", ""}));
}

TEST_F(WordCheckEffects, LastWordWinsAndStillCountsAsFound) {
  levels({{3, "16", "bax0ba2", encodeLetters("abx"), "", "", "3"}});
  GameManager& gm = play(3);
  EXPECT_EQ(gm.CheckAnswer("ab", false), 1);
  EXPECT_TRUE(gm.isPlaying);
  EXPECT_EQ(gm.CheckAnswer("xab", false), 1);
  EXPECT_FALSE(gm.isPlaying);
  EXPECT_TRUE(gm.winPanelPlaying);
  // The save written after the win started is cleared by the win itself.
  EXPECT_EQ(engine->settings().getString("PriviuseLevelFinded"), "ab|xab|");
  wait(0.75);
  EXPECT_EQ(engine->settings().getString("PriviuseLevelFinded"), "");
  EXPECT_EQ(engine->settings().getInt("PriviuseLevelFindedID"), 0);
  EXPECT_TRUE(gm.winPanel->activeSelf());
}

}  // namespace
}  // namespace pellix::testing
