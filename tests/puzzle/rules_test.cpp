// The level's rules on plain values: no screen, no clock, no wallet.
#include "puzzle/rules.h"

#include <gtest/gtest.h>

namespace pellix {
namespace {

LevelState level(const std::string& rowcol, const std::string& tbl, const std::string& bonus = "",
                 const std::string& bonusFound = "") {
  LevelState s;
  // Bonus words of under five letters pass the letter decoder unchanged.
  EXPECT_EQ(decodeLevel({"1", rowcol, tbl, "abc", bonus, bonusFound, "3"}, s), "");
  return s;
}

// The player's board: '.' no cell, '#' hidden, else the letter.
std::vector<std::string> board(const LevelState& s) {
  std::vector<std::string> out;
  for (const auto& row : s.myAnswer) {
    std::string line;
    for (const auto& c : row) line += c.empty() ? "." : c == "1" ? "#" : c;
    out.push_back(line);
  }
  return out;
}

struct Trace {
  std::string word;
  int result;
  std::vector<Cell> revealed;
  int repeated = 0;
  bool won = false;
};

struct RuleCase {
  const char* name;
  std::string rowcol, tbl, bonus, bonusFound;
  std::vector<Trace> traces;
  std::vector<std::string> after;
};

// Grids as drawn, column 0 at the left; row pieces read right to left.
//   A: a b .   B: a . . a   C: a .   D: b a x . b a
//      c . .      b . . b      b c
//      d e f      . b a .      . d
//                              e .
//                              g h
const RuleCase kRules[] = {
    {"ColumnFirstThenRowsAndTheLastWordWins", "33", "ab01c001def2", "", "",
     {{"acd", kNewGridWord, {{0, 0}, {1, 0}, {2, 0}}},
      {"acd", kNothing, {{0, 0}, {1, 0}, {2, 0}}, 1},
      {"def", kNothing, {}},          // a mirror image never matches
      {"fed", kNewGridWord, {{2, 2}, {2, 1}, {2, 0}}},
      {"ba", kNewGridWord, {{0, 1}, {0, 0}}, 0, true}},
     {"ab.", "c..", "def"}},
    {"ANewWordTakesOnlyItsFirstPlace", "34", "a00a1b00b10ba02", "", "",
     {{"ab", kNewGridWord, {{0, 0}, {1, 0}}}},
     {"a..#", "b..#", ".##."}},
    {"AWordFoundBeforeShowsEveryPlace", "34", "a00a1b00b10ba02", "", "",
     {{"ab", kNewGridWord, {{0, 0}, {1, 0}}},
      {"ab", kNothing, {{0, 0}, {1, 0}, {0, 3}, {1, 3}, {2, 2}, {2, 1}}, 3}},
     {"a..a", "b..b", ".ba."}},
    {"AColumnShowsPastItsGapAndLateRunsNeverMatch", "52", "a01bc10d1e01gh2", "", "",
     {{"eg", kNothing, {}},
      {"cd", kNothing, {}},
      {"ab", kNewGridWord, {{0, 0}, {1, 0}, {3, 0}, {4, 0}}},
      {"cb", kNewGridWord, {{1, 1}, {1, 0}}},
      {"hg", kNewGridWord, {{4, 1}, {4, 0}}}},
     {"a.", "bc", ".#", "e.", "gh"}},
    // "ab" also stands inside the piece "xab" further along the row: only its own cells show.
    {"ARowPieceShowsItsOwnCellsWhenItsTextRepeats", "16", "bax0ba2", "", "",
     {{"ab", kNewGridWord, {{0, 5}, {0, 4}}}},
     {"###.ba"}},
    {"BonusWordsOnceThenFoundBefore", "33", "ab01c001def2", "zz,yy", "yy,",
     {{"zz", kNewBonusWord, {}}, {"zz", kBonusFoundBefore, {}}, {"yy", kBonusFoundBefore, {}},
      {"", kNothing, {}}, {"a", kNothing, {}}},
     {"##.", "#..", "###"}},
};

class Rules : public ::testing::TestWithParam<RuleCase> {};

TEST_P(Rules, TracedWords) {
  const RuleCase& c = GetParam();
  LevelState s = level(c.rowcol, c.tbl, c.bonus, c.bonusFound);
  for (const Trace& t : c.traces) {
    SCOPED_TRACE("\"" + t.word + "\"");
    const WordOutcome out = judgeWord(s, t.word);
    EXPECT_EQ(out.result, t.result);
    EXPECT_EQ(out.revealed, t.revealed);
    EXPECT_EQ(out.repeatedPlaces, t.repeated);
    EXPECT_EQ(out.won, t.won);
    // Marks belong to this trace only: 1 for a new word, 2 for a word traced again.
    for (const Cell& cell : t.revealed) {
      EXPECT_EQ(s.newAnswer[cell.first][cell.second], t.repeated ? 2 : 1);
    }
  }
  EXPECT_EQ(board(s), c.after);
}

INSTANTIATE_TEST_SUITE_P(Grids, Rules, ::testing::ValuesIn(kRules),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(RulesLists, WordsMoveBetweenTheListsOnce) {
  LevelState s = level("33", "ab01c001def2", "zz,yy,xx", "yy,");
  judgeWord(s, "acd");
  judgeWord(s, "acd");
  judgeWord(s, "zz");
  judgeWord(s, "zz");
  EXPECT_EQ(s.words_finded, (std::vector<std::string>{"acd"}));
  EXPECT_EQ(s.otherAnswer, (std::vector<std::string>{"xx"}));
  EXPECT_EQ(s.otherAnswer_finded, (std::vector<std::string>{"yy", "", "zz"}));
}

TEST(RulesHints, TheLastHiddenCellComesOnlyWhenItIsAlone) {
  px::Random random(7);
  // Two hidden cells: whatever the draw, the first in row-major order.
  for (int seed = 0; seed < 20; ++seed) {
    random.setSeed(static_cast<std::uint64_t>(seed));
    LevelState s = level("22", "ab1cd2");
    s.myAnswer = {{"a", "1"}, {"c", "1"}};
    EXPECT_EQ(revealHint(s, random), (Cell{0, 1})) << seed;
    EXPECT_EQ(s.newAnswer[0][1], 1);
    EXPECT_EQ(revealHint(s, random), (Cell{1, 1}));
    EXPECT_TRUE(isComplete(s));
    EXPECT_EQ(revealHint(s, random), std::nullopt);
  }
}

TEST(RulesHints, AHintNeverCountsAsAFoundWord) {
  px::Random random(3);
  LevelState s = level("12", "ab2");
  revealHint(s, random);
  revealHint(s, random);
  EXPECT_TRUE(isComplete(s));
  EXPECT_TRUE(s.words_finded.empty());
  EXPECT_EQ(judgeWord(s, "ba").result, kNewGridWord);
}

// "Found before" travels in the outcome: only a grid word already found carries it, whatever else
// the word is.
TEST(Rules, FoundBeforeIsTheGridWordTracedAgain) {
  LevelState s = level("33", "ab01c001def2", "ba,zz", "");
  const struct {
    const char* word;
    WordResult result;
    bool foundBefore;
  } traces[] = {{"acd", kNewGridWord, false}, {"acd", kNothing, true}, {"zz", kNewBonusWord, false},
                {"zz", kBonusFoundBefore, false}, {"ba", kNewGridWord, false},
                // a grid word that is a bonus word too: found before, and then the bonus
                {"ba", kNewBonusWord, true}, {"ba", kBonusFoundBefore, true},
                {"xyz", kNothing, false}, {"", kNothing, false}};
  for (const auto& t : traces) {
    const WordOutcome out = judgeWord(s, t.word);
    EXPECT_EQ(out.result, t.result) << t.word;
    EXPECT_EQ(out.foundBefore, t.foundBefore) << t.word;
  }
}

TEST(RulesProgress, LevelNumbersAfterAWin) {
  struct Case {
    LevelNumbers before, after;
  } cases[] = {
      {{7, 7}, {8, 8}},         // a first win
      {{3, 10}, {4, 10}},       // a replay moves only the level to play
      {{0, 0}, {1, 1}},         // nothing stored: level 1 was played
      {{-4, 0}, {1, 1}},        // below zero counts as nothing
      {{5000, 5000}, {5000, 5000}},
      {{5003, 20}, {5003, 20}},
  };
  for (const Case& c : cases) {
    const LevelNumbers got = levelNumbersAfterWin(c.before, 5000);
    EXPECT_EQ(got.priviuseLevel, c.after.priviuseLevel) << c.before.priviuseLevel;
    EXPECT_EQ(got.maxLevel, c.after.maxLevel) << c.before.priviuseLevel;
  }
}

TEST(RulesDecode, ARecordStopsWhereItBreaks) {
  LevelState s;
  EXPECT_EQ(decodeLevel({"1", "2", "ab2", "abc", "", "", "3"}, s), "bad size \"2\"");
  EXPECT_EQ(decodeLevel({"1", "12", "abc2", "abc", "", "", "3"}, s), "grid text outside 12");
  EXPECT_EQ(decodeLevel({"1", "12", "ab2", "abcde", "x", "", "3a"}, s), "bad wheel layout \"3a\"");
  // What came before the broken field is kept.
  EXPECT_EQ(s.answer, (StrGrid{{"a", "b"}}));
  EXPECT_EQ(s.btnsText, "ac");
}

// A square grid text of `side` rows of `side` letters; letters as the record encodes them.
std::string squareGrid(int side) {
  std::string row(static_cast<std::size_t>(side), 'a'), text;
  for (int r = 0; r < side; ++r) text += (r ? "1" : "") + row;
  return text + "2";
}
std::string wheel(std::size_t letters) { return "axax" + std::string(letters - 2, 'b') + "x"; }

TEST(RulesDecode, GridsAndWheelsBeyondTheLayoutsAreRefused) {
  const struct {
    const char* rowcol;
    std::string tbl, characters, why;
  } cases[] = {
      {"99", squareGrid(9), wheel(8), ""},
      {"99", squareGrid(9), wheel(9), "9 wheel letters, more than 8"},
      {"33", squareGrid(3), wheel(5000), "5000 wheel letters, more than 8"},
      {"99", squareGrid(12), wheel(5), "grid larger than 9 by 9 in the grid text"},
      {"99", squareGrid(9).insert(9, "a"), wheel(5), "grid larger than 9 by 9 in the grid text"},
      {"1212", squareGrid(12), wheel(5), "grid larger than 9 by 9 in the grid text"},
      {"99", "a111111111a2", wheel(5), "grid larger than 9 by 9 in the grid text"},
      {"22", squareGrid(3), wheel(5), "grid text outside 22"},
      {"00", "2", wheel(5), "no letter cell in the grid"},
      {"00", "", wheel(5), "no letter cell in the grid"},
      {"33", "000100010002", wheel(5), "no letter cell in the grid"},
      {"22", "11112", wheel(5), "no letter cell in the grid"},
      {"33", "000100010a02", wheel(5), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rowcol + (" " + c.why));
    LevelState s;
    EXPECT_EQ(decodeLevel({"1", c.rowcol, c.tbl, c.characters, "", "", "5"}, s), c.why);
  }
}

}  // namespace
}  // namespace pellix
