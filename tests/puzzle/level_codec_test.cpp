#include "puzzle/level_codec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pellix {
namespace {

using Rows = std::vector<std::vector<std::string>>;

TEST(SeperateRowCol, Cases) {
  struct Case {
    const char* rowcol;
    const char* selector;
    std::optional<int> want;
  };
  const Case cases[] = {
      {"45", "Row", 4},          {"45", "Col", 5},          {"45", "Other", 0},
      {"4", "Row", std::nullopt}, {"", "Col", std::nullopt}, {"4x", "Col", std::nullopt},
      {"x5", "Row", std::nullopt}, {"x5", "Col", 5},         {"۴۵", "Row", std::nullopt},
      {"99", "Col", 9},          {"456", "Col", 5},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SeperateRowCol(c.rowcol, c.selector), c.want) << c.rowcol << " " << c.selector;
  }
}

TEST(MakeGrids, AllPositionsStartEmpty) {
  const LevelGrids g = MakeGrids(2, 3);
  ASSERT_EQ(g.rows, 2);
  ASSERT_EQ(g.cols, 3);
  for (const StrGrid* grid : {&g.answer, &g.myAnswer, &g.otherUserAnswer}) {
    EXPECT_EQ(*grid, (Rows{{"", "", ""}, {"", "", ""}}));
  }
  EXPECT_EQ(g.newAnswer, (ByteGrid{{0, 0, 0}, {0, 0, 0}}));
  EXPECT_EQ(MakeGrids(-1, 4).answer.size(), 0u);
}

TEST(FillArray, DecodesRowsAndStopsAtEnd) {
  struct Case {
    const char* tbl;
    bool ok;
    Rows answer;
    Rows mine;
  };
  const Rows full = {{"a", "b", ""}, {"c", "", "d"}};
  const Rows fullMine = {{"1", "1", ""}, {"1", "", "1"}};
  const Case cases[] = {
      {"ab01c0d2", true, full, fullMine},
      {"ab01c0d2xyz", true, full, fullMine},   // after the end nothing counts
      {"ab01c0d", true, full, fullMine},       // no end marker: ends with the text
      {"ab01c0d12", true, full, fullMine},     // a row end after the last row addresses nothing
      {"ab1c", true, {{"a", "b", ""}, {"c", "", ""}}, {{"1", "1", ""}, {"1", "", ""}}},  // short rows stay empty
      {"abcd2", false, {{"a", "b", "c"}, {"", "", ""}}, {{"1", "1", "1"}, {"", "", ""}}},  // row too long
      {"a1b1c2", false, {{"a", "", ""}, {"b", "", ""}}, {{"1", "", ""}, {"1", "", ""}}},  // too many rows
      {"", true, {{"", "", ""}, {"", "", ""}}, {{"", "", ""}, {"", "", ""}}},
  };
  for (const auto& c : cases) {
    LevelGrids g = MakeGrids(2, 3);
    EXPECT_EQ(FillArray(g, c.tbl), c.ok) << c.tbl;
    EXPECT_EQ(g.answer, c.answer) << c.tbl;
    EXPECT_EQ(g.myAnswer, c.mine) << c.tbl;
    EXPECT_EQ(g.otherUserAnswer, c.mine) << c.tbl;
  }
}

TEST(FillArray, PersianLettersAreOneCellEach) {
  LevelGrids g = MakeGrids(2, 2);
  ASSERT_TRUE(FillArray(g, "با1د02"));
  EXPECT_EQ(g.answer, (Rows{{"ب", "ا"}, {"د", ""}}));
  LevelGrids tooWide = MakeGrids(1, 2);
  EXPECT_FALSE(FillArray(tooWide, "باد2"));
}

TEST(GetRealCharacters, KeepsTheLetterPositions) {
  struct Case {
    const char* in;
    const char* want;
  };
  const Case cases[] = {
      {"01234567", "02456"}, {"01234", "02"}, {"0123", "0123"}, {"012", "012"}, {"0", "0"}, {"", ""},
      {"بxاyدرz", "بادر"},  // units, not bytes
  };
  for (const auto& c : cases) EXPECT_EQ(GetRealCharacters(c.in), c.want) << c.in;
}

TEST(GetOtherWords, FoundListKeepsEmptyPiecesAndFiltersOffers) {
  std::vector<std::string> offer;
  std::vector<std::string> found;
  // "bxdyz" decodes to "bd", "axbyz" to "ab", "cxdyez" to "cde".
  const int n = GetOtherWords("axbyz,bxdyz,cxdyez", "ab,zz,", offer, found);
  EXPECT_EQ(found, (std::vector<std::string>{"ab", "zz", ""}));
  EXPECT_EQ(offer, (std::vector<std::string>{"bd", "cde"}));
  EXPECT_EQ(n, 2);
}

TEST(GetOtherWords, EmptyTexts) {
  std::vector<std::string> offer;
  std::vector<std::string> found;
  EXPECT_EQ(GetOtherWords("", "", offer, found), 0);
  EXPECT_TRUE(offer.empty());
  EXPECT_TRUE(found.empty());
  // A piece too short to cut is offered as it stands; an empty piece too.
  EXPECT_EQ(GetOtherWords("ab,", "", offer, found), 2);
  EXPECT_EQ(offer, (std::vector<std::string>{"ab", ""}));
}

TEST(ParseInt, Cases) {
  struct Case {
    const char* in;
    std::optional<int> want;
  };
  const Case cases[] = {
      {"5", 5}, {"+7", 7}, {"-3", -3}, {"007", 7}, {"2147483647", 2147483647}, {"-2147483648", -2147483647 - 1},
      {"2147483648", std::nullopt}, {"", std::nullopt}, {"-", std::nullopt}, {" 5", std::nullopt},
      {"5 ", std::nullopt}, {"5a", std::nullopt}, {"۵", std::nullopt}, {"99999999999999999999", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseInt(c.in), c.want) << c.in;
}

TEST(GridWordPlaces, ColumnsFromTopThenRowsRightToLeft) {
  // Column 0 holds "ab", a gap, then "xy", which is no column word; row 0 reads "cda" from the right.
  const StrGrid answer = {
      {"a", "d", "c"},
      {"b", "", "e"},
      {"", "", ""},
      {"x", "", ""},
      {"y", "f", "g"},
  };
  const auto places = GridWordPlaces(answer);
  ASSERT_EQ(places.size(), 4u);
  EXPECT_EQ(places[0].word, "ab");
  EXPECT_TRUE(places[0].column);
  EXPECT_EQ(places[0].cells, (std::vector<std::pair<int, int>>{{0, 0}, {1, 0}}));
  EXPECT_EQ(places[1].word, "ce");
  EXPECT_EQ(places[1].cells, (std::vector<std::pair<int, int>>{{0, 2}, {1, 2}}));
  EXPECT_EQ(places[2].word, "cda");
  EXPECT_FALSE(places[2].column);
  EXPECT_EQ(places[2].cells, (std::vector<std::pair<int, int>>{{0, 2}, {0, 1}, {0, 0}}));
  EXPECT_EQ(places[3].word, "gfy");  // the run "xy" below the gap is no column word
  EXPECT_EQ(places[3].cells, (std::vector<std::pair<int, int>>{{4, 2}, {4, 1}, {4, 0}}));
}

TEST(GridWordPlaces, SingleLettersAndPiecesSplitAtGaps) {
  const StrGrid answer = {{"a", "", "b", "c"}, {"", "", "", ""}};
  const auto places = GridWordPlaces(answer);
  ASSERT_EQ(places.size(), 1u);  // "a" alone and the one-letter columns never count
  EXPECT_EQ(places[0].word, "cb");
}

}  // namespace
}  // namespace pellix
