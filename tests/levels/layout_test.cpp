#include "tools/levelgen/layout.h"

#include <gtest/gtest.h>

#include <string>
#include <unordered_set>
#include <vector>

#include "platform/utf8.h"
#include "tools/levelgen/validator.h"

namespace pellix::levels {
namespace {

// A layout turned into a level record, so the validator judges it as the game would read it.
LevelRecord Record(const Layout& l, const std::u16string& wheel) {
  LevelRecord r;
  r.level_id = 1;
  r.rowcol = std::to_string(l.rows) + std::to_string(l.cols);
  StrGrid answer;
  for (const auto& row : l.cells) {
    answer.emplace_back();
    for (const char16_t u : row) answer.back().push_back(u ? px::utf8::fromU16(std::u16string(1, u)) : "");
  }
  r.tbl = EncodeGrid(answer);
  std::u16string chars = wheel.substr(0, 1) + u"ک" + wheel.substr(1, 1) + u"ک" + wheel.substr(2) + u"ک";
  r.characters = px::utf8::fromU16(chars);
  r.hardnes = std::to_string(wheel.size());
  return r;
}

TEST(LevelLayout, EveryLayoutIsAPlayableGrid) {
  const std::u16string wheel = u"دوستار";
  const std::vector<std::u16string> words = {u"دوستار", u"دوست", u"ستار", u"تار", u"دار", u"راست",
                                             u"است", u"سرد", u"روت", u"دست", u"تو", u"او", u"را", u"سر"};
  std::vector<LayoutWord> cand;
  std::unordered_set<std::string> list;
  for (std::size_t i = 0; i < words.size(); ++i) {
    cand.push_back({words[i], 10.0 - static_cast<double>(i) * 0.5});
    list.insert(px::utf8::fromU16(words[i]));
  }
  Options options;
  options.expectedLevels = 1;
  options.minLetters = static_cast<int>(wheel.size());
  for (int target = 2; target <= 7; ++target) {
    int found = 0;
    for (std::uint64_t seed = 1; seed <= 20; ++seed) {
      Rng rng(seed);
      LayoutLimits lim;
      lim.maxRows = 7;
      lim.maxCols = 7;
      lim.words = target;
      lim.attempts = 4;
      const auto layout = BuildLayout(cand, lim, rng);
      if (!layout) continue;  // the generator then moves on to another wheel
      ++found;
      EXPECT_EQ(static_cast<int>(layout->words.size()), target);
      EXPECT_LE(layout->rows, 7);
      EXPECT_LE(layout->cols, 7);
      const auto problems = ValidateLevels({Record(*layout, wheel)}, list, options);
      EXPECT_TRUE(problems.empty()) << "target " << target << " seed " << seed << ": "
                                    << (problems.empty() ? "" : problems[0].detail);
      // The grid holds exactly the placed words.
      std::unordered_set<std::string> placed;
      for (const auto& w : layout->words) placed.insert(px::utf8::fromU16(w.text));
      DecodedLevel decoded;
      std::string why;
      ASSERT_TRUE(DecodeLevel(Record(*layout, wheel), decoded, why)) << why;
      const auto places = GridWordPlaces(decoded.grids.answer);
      EXPECT_EQ(places.size(), placed.size());
      for (const auto& p : places) EXPECT_TRUE(placed.count(p.word)) << p.word;
    }
    EXPECT_GE(found, 10) << "target " << target;
  }
}

TEST(LevelLayout, SameSeedSameGrid) {
  const std::vector<LayoutWord> cand = {{u"باران", 9}, {u"بار", 8}, {u"ران", 7}, {u"نان", 6}, {u"با", 5}, {u"نبرد", 4}};
  LayoutLimits lim;
  lim.words = 4;
  Rng a(7);
  Rng b(7);
  const auto la = BuildLayout(cand, lim, a);
  const auto lb = BuildLayout(cand, lim, b);
  ASSERT_TRUE(la && lb);
  EXPECT_EQ(la->cells, lb->cells);
}

TEST(LevelLayout, TooFewCrossingsFails) {
  // No shared letters: nothing can cross the first word.
  const std::vector<LayoutWord> cand = {{u"باد", 2}, {u"گل", 1}};
  LayoutLimits lim;
  lim.words = 2;
  Rng rng(1);
  EXPECT_FALSE(BuildLayout(cand, lim, rng));
}

}  // namespace
}  // namespace pellix::levels
