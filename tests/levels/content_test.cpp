// The content rules on top of the structural ones: the ramp, the block list, the core vocabulary,
// neighbours that differ, the verb and variety rules, bonus words a player types and a difficulty
// that rises, on fixtures that break each; the lists of tools/levelgen; the launch ramp and the
// opening levels of the shipped file (its content rules run with the validator).
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "tools/levelgen/content_rules.h"
#include "tools/levelgen/difficulty.h"
#include "tools/levelgen/validator.h"

namespace pellix::levels {
namespace {

// Level 1 (2x3): "بار" across, "را" and "بر" down. Level 2 (3x2): "باد" down the right column,
// "با" across the top and "دا" across the bottom. The unit "ک" fills the dropped positions.
std::vector<LevelRecord> Levels() {
  return {
      {1, "23", "راب1ا0ر2", "بکاکرک", "اکبکرک", "", "3"},
      {2, "32", "اب10ا1اد2", "بکاکدک", "", "", "3"},
  };
}

const std::unordered_set<std::string> kWords = {"بار", "بر", "را", "باد", "با", "دا", "بد", "ابر"};
// Level 1's words come first (commonest), so level 2 is the harder level.
const std::vector<std::string> kOrder = {"بار", "را", "بر", "با", "ابر", "باد", "دا", "بد"};

// Level 2 again as "با" across the top, "را" across the bottom and "بار" down: two words of level 1.
const LevelRecord kSharing = {2, "32", "اب10ا1ار2", "بکاکرک", "", "", "3"};

struct Fixture {
  std::vector<LevelRecord> levels = Levels();
  std::unordered_set<std::string> words = kWords;
  std::unordered_map<std::string, std::string> blocked;
  VerbForms verbs;
  std::unordered_set<std::string> function;
  std::unordered_map<std::string, std::string> spellings;
  std::unordered_set<std::string> typed = kWords;
  std::unordered_set<std::string> core = kWords;
  std::vector<std::string> order = kOrder;
  Options options;
  Fixture() {
    options.expectedLevels = 2;
    options.dictionary = &kWords;
    options.ramp = {{3, 1}};
    options.minWords = 3;
    options.checkVariety = true;
    options.blocked = &blocked;
    options.core = &core;
    options.coreUntil = 2;
    options.wordOrder = &order;
    options.verbs = &verbs;
    options.functionWords = &function;
    options.spellings = &spellings;
    options.typedWords = &typed;
  }
};

std::string Describe(const std::vector<Problem>& problems) {
  std::string s;
  for (const auto& p : problems) s += std::to_string(p.level) + " " + RuleName(p.rule) + ": " + p.detail + "\n";
  return s;
}

TEST(LevelContent, EachRuleCatchesItsFaultAndOnlyThat) {
  struct Case {
    const char* name;
    std::optional<Rule> rule;  // nullopt: the fixture still passes
    std::function<void(Fixture&)> change;
    const char* detail = "";   // a piece of some problem's detail
  };
  const Case cases[] = {
      {"the fixture as it is", std::nullopt, [](Fixture&) {}},
      {"wheel smaller than the ramp asks", Rule::Ramp, [](Fixture& f) { f.options.ramp = {{3, 1}, {4, 2}}; }},
      {"fewer grid words than the least", Rule::Ramp, [](Fixture& f) { f.options.minWords = 4; }},
      {"same word count and grid size as the level before", Rule::Variety,
       [](Fixture& f) { f.levels[1] = {2, "23", "داب1ا0د2", "بکاکدک", "", "", "3"}; }},
      {"blocked grid word", Rule::Blocked, [](Fixture& f) { f.blocked["را"] = "colloquial"; }},
      {"offensive bonus word", Rule::Blocked, [](Fixture& f) { f.blocked["ابر"] = kOffensive; }},
      {"a bonus word blocked only from grids", std::nullopt, [](Fixture& f) { f.blocked["ابر"] = "name"; }},
      {"a grid word of a new kind", Rule::Blocked, [](Fixture& f) { f.blocked["را"] = "ethnicity"; }},
      {"death, adult and joined words are no bonus words", Rule::Blocked, [](Fixture& f) { f.blocked["ابر"] = "death"; }},
      {"adult bonus word", Rule::Blocked, [](Fixture& f) { f.blocked["ابر"] = "adult"; }},
      {"a joined spelling as a bonus word", Rule::Blocked, [](Fixture& f) { f.blocked["ابر"] = "joined"; }},
      {"an insult may stay a bonus word", std::nullopt, [](Fixture& f) { f.blocked["ابر"] = "insult"; }},
      {"a bonus word no player types", Rule::Bonus, [](Fixture& f) {
         f.typed = {"بار"};
         f.words.erase("ابر");
       }, "player"},
      {"a personal verb form in the verb-free levels", Rule::Verb, [](Fixture& f) {
         f.verbs["را"] = {"راندن", true};
         f.options.verbsFreeUntil = 1;
       }, "person"},
      {"one personal verb form after them", std::nullopt, [](Fixture& f) { f.verbs["را"] = {"راندن", true}; }},
      {"two personal verb forms after them", Rule::Verb, [](Fixture& f) {
         f.verbs["را"] = {"راندن", true};
         f.verbs["بر"] = {"بردن", true};
       }, "person"},
      {"three forms of one verb", Rule::Verb, [](Fixture& f) {
         for (const char* w : {"بار", "را", "بر"}) f.verbs[w] = {"باریدن", false};
       }, "forms of"},
      {"two forms of one verb", std::nullopt, [](Fixture& f) {
         for (const char* w : {"بار", "را"}) f.verbs[w] = {"باریدن", false};
       }},
      {"two two-letter words once they are rationed", Rule::Repetition, [](Fixture& f) { f.options.shortFrom = 2; }, "two-letter"},
      {"a function word twice in a season", Rule::Repetition, [](Fixture& f) {
         f.levels[1] = kSharing;
         f.function = {"را"};
         f.options.shortFrom = 1;
         f.options.maxShared = 2;
         f.words.erase("دا");  // gone with the old level 2
         f.core.erase("دا");
         f.order = {"بار", "را", "بر", "با", "ابر"};
       }, "function word"},
      {"the same function word in the next season", std::nullopt, [](Fixture& f) {
         f.levels[1] = kSharing;
         f.function = {"را"};
         f.options.shortFrom = 1;
         f.options.seasonLength = 1;
         f.words.erase("دا");
         f.core.erase("دا");
         f.order = {"بار", "را", "بر", "با", "ابر"};
         f.options.difficultyDip = 10;
         f.options.maxTwoLetterWords = 3;
       }},
      {"more shared words than a recent level may share", Rule::Repetition, [](Fixture& f) {
         f.levels[1] = kSharing;
         f.words.erase("دا");
         f.core.erase("دا");
         f.order = {"بار", "را", "بر", "با", "ابر"};
         f.options.shareWindow = 1;
         f.options.maxShared = 1;
       }, "shared with level 1"},
      {"as many shared words as a recent level may share", std::nullopt, [](Fixture& f) {
         f.levels[1] = kSharing;
         f.words.erase("دا");
         f.core.erase("دا");
         f.order = {"بار", "را", "بر", "با", "ابر"};
         f.options.shareWindow = 1;
       }},
      {"two spellings of one word", Rule::Spelling, [](Fixture& f) { f.spellings = {{"بار", "بار"}, {"بر", "بار"}}; }},
      {"early grid word outside the core", Rule::NotCore, [](Fixture& f) { f.core.erase("دا"); }},
      {"a later level may leave the core", std::nullopt, [](Fixture& f) {
         f.core.erase("دا");
         f.options.coreUntil = 1;
       }},
      {"easier than the level before in its season", Rule::Difficulty,
       [](Fixture& f) { std::reverse(f.order.begin(), f.order.end()); }},
      {"a dip within the allowance", std::nullopt, [](Fixture& f) {
         std::reverse(f.order.begin(), f.order.end());
         f.options.difficultyDip = 10;
       }},
      {"a season easier than the last", Rule::Difficulty, [](Fixture& f) {
         std::reverse(f.order.begin(), f.order.end());
         f.options.difficultyDip = 10;
         f.options.seasonLength = 1;
       }},
  };
  for (const auto& c : cases) {
    Fixture f;
    c.change(f);
    const auto problems = ValidateLevels(f.levels, f.words, f.options);
    if (!c.rule) {
      EXPECT_TRUE(problems.empty()) << c.name << ":\n" << Describe(problems);
      continue;
    }
    ASSERT_FALSE(problems.empty()) << c.name;
    for (const auto& p : problems) EXPECT_EQ(p.rule, *c.rule) << c.name << ":\n" << Describe(problems);
    EXPECT_TRUE(std::any_of(problems.begin(), problems.end(), [&](const Problem& p) { return p.detail.find(c.detail) != std::string::npos; }))
        << c.name << ":\n" << Describe(problems);
  }
}

TEST(LevelContent, DifficultyRisesWithRarityLengthAndWheelAndFallsWithCrossings) {
  EXPECT_DOUBLE_EQ(Commonness(1, 100), 1.0);
  EXPECT_GT(Commonness(100, 100), 0.0);
  EXPECT_LT(Commonness(100, 100), 0.01);
  EXPECT_EQ(Commonness(0, 100), 0.0);    // not in the table
  EXPECT_EQ(Commonness(101, 100), 0.0);
  const std::vector<WordCost> base = {{3, 0.8}, {2, 0.9}, {2, 0.7}};
  const double score = DifficultyScore(base, 3, 2);
  auto changed = [&](auto edit) {
    auto words = base;
    int letters = 3, crossings = 2;
    edit(words, letters, crossings);
    return DifficultyScore(words, letters, crossings);
  };
  EXPECT_GT(changed([](auto& w, int&, int&) { w[0].commonness = 0.1; }), score);
  EXPECT_GT(changed([](auto& w, int&, int&) { w[0].letters = 6; }), score);
  EXPECT_GT(changed([](auto& w, int&, int&) { w.push_back({2, 1.0}); }), score);
  EXPECT_GT(changed([](auto&, int& l, int&) { l = 4; }), score);
  EXPECT_LT(changed([](auto&, int&, int& x) { x = 3; }), score);

  // Level 1 of the fixture: three words, crossing at both ends of "بار".
  const StrGrid answer = {{"ر", "ا", "ب"}, {"ا", "", "ر"}};
  const auto positions = PositionsOf(kOrder);
  const double expected = DifficultyScore({{3, Commonness(1, kOrder.size())}, {2, Commonness(2, kOrder.size())},
                                           {2, Commonness(3, kOrder.size())}},
                                          3, 2);
  EXPECT_DOUBLE_EQ(GridDifficulty(answer, 3, positions), expected);
}

// A file of the test's temporary folder holding text; its path.
std::string TempFile(const char* name, const char* text) {
  const std::string path = ::testing::TempDir() + name;
  std::FILE* f = std::fopen(path.c_str(), "w");
  EXPECT_TRUE(f) << path;
  if (f) {
    std::fputs(text, f);
    std::fclose(f);
  }
  return path;
}

TEST(LevelContent, WordFilesSkipCommentsAndKeepKinds) {
  const std::string path =
      TempFile("pellix_word_file.txt", "# a comment\n\nباد\nمریم name\n  # indented comment\nکون offensive\n");
  std::vector<std::pair<std::string, std::string>> entries;
  std::string error;
  ASSERT_TRUE(LoadWordFile(path, entries, error)) << error;
  EXPECT_EQ(entries, (std::vector<std::pair<std::string, std::string>>{{"باد", ""}, {"مریم", "name"}, {"کون", "offensive"}}));
  std::remove(path.c_str());
  entries.clear();
  EXPECT_FALSE(LoadWordFile(path, entries, error));
  EXPECT_NE(error.find(path), std::string::npos);
}

TEST(LevelContent, AMalformedVerbListIsAnErrorNamingItsLine) {
  const std::string path = TempFile("pellix_verbs.txt", "# verbs\nکردن کرد کن\nشدن شد\n");
  VerbForms verbs;
  std::string error;
  EXPECT_FALSE(LoadVerbForms(path, verbs, error));
  EXPECT_NE(error.find(path + ":3"), std::string::npos) << error;
  std::remove(path.c_str());
  EXPECT_FALSE(LoadVerbForms(path, verbs, error));
  EXPECT_NE(error.find(path), std::string::npos) << error;
}

ContentLists ShippedLists() {
  ContentLists lists;
  std::string error;
  EXPECT_TRUE(LoadContentLists(PELLIX_LEVELGEN_DIR, lists, error)) << error;
  return lists;
}

TEST(LevelContent, TheListsAgree) {
  const ContentLists lists = ShippedLists();
  ASSERT_FALSE(lists.blocked.empty());
  ASSERT_FALSE(lists.core.empty());
  const std::unordered_set<std::string> kinds = {"name",  "place",   "brand",  "archaic",  "arabic",    "fragment", "colloquial",
                                                 "inflected", "slang", "rare", "adult", kOffensive, "death", "drugs",
                                                 "alcohol", "religion", "ethnicity", "insult", "joined"};
  for (const auto& [w, kind] : lists.blocked) EXPECT_TRUE(kinds.count(kind)) << w << " " << kind;
  for (const auto& w : lists.core) {
    EXPECT_FALSE(lists.blocked.count(w)) << w << " is core and blocked";
    EXPECT_FALSE(IsJoinedVerb(w, lists.verbs)) << w << " is core and a joined verb";
  }
  for (const auto& [w, first] : lists.spellings) EXPECT_TRUE(lists.spellings.count(first)) << w;
}

// How verbs.txt reads a word: which verb it is a form of and whether it drills a person ending.
TEST(LevelContent, VerbFormsOfTheShippedList) {
  const ContentLists lists = ShippedLists();
  const struct {
    const char* word;
    const char* verb;  // "" for no verb form
    bool personal;
  } cases[] = {
      {"کردن", "کردن", false}, {"کرد", "کردن", false},  {"کرده", "کردن", false}, {"نکرد", "کردن", false},
      {"کردم", "کردن", false}, {"بکن", "کردن", false},  {"نکن", "کردن", false},  {"نکنم", "کردن", true},
      {"کنم", "کردن", true},   {"بکند", "کردن", true},  {"نکردم", "کردن", true}, {"نبودیم", "بودن", true},
      {"باش", "بودن", false},  {"باشم", "بودن", true},  {"است", "بودن", false},  {"نیست", "بودن", false},
      {"نیستم", "بودن", true}, {"دارم", "داشتن", false}, {"بیاور", "آوردن", false}, {"نیامدم", "آمدن", true},
      {"بیا", "آمدن", false},  {"بگو", "گفتن", false},  {"بگویم", "گفتن", true}, {"رسید", "رسیدن", false},
      {"نکردن", "کردن", false}, {"بردار", "برداشتن", false}, {"بردارم", "برداشتن", true}, {"برگشتم", "برگشتن", false},
      {"مرد", "", false},      {"مردم", "", false},     {"زنی", "", false},      {"رود", "", false},
  };
  for (const auto& c : cases) {
    const auto it = lists.verbs.find(c.word);
    if (*c.verb == '\0') {
      EXPECT_EQ(it, lists.verbs.end()) << c.word;
      continue;
    }
    ASSERT_NE(it, lists.verbs.end()) << c.word;
    EXPECT_EQ(it->second.verb, c.verb) << c.word;
    EXPECT_EQ(it->second.personal, c.personal) << c.word;
  }
  for (const char* w : {"میکنم", "نمیدانم", "میرفتیم"}) EXPECT_TRUE(IsJoinedVerb(w, lists.verbs)) << w;
  for (const char* w : {"میز", "میدان", "میوه", "میگو", "می"}) EXPECT_FALSE(IsJoinedVerb(w, lists.verbs)) << w;
  EXPECT_TRUE(IsTypedWord("ابرها", {"ابر"}));
  EXPECT_FALSE(IsTypedWord("ها", {""}));
  EXPECT_FALSE(IsTypedWord("ابرم", {"ابر"}));
}

// The launch plan, read off the shipped file rather than off the generator's table.
TEST(ShippedLevels, FollowTheLaunchRamp) {
  std::vector<LevelRecord> levels;
  std::vector<std::string> listed;
  std::string error;
  ASSERT_TRUE(LoadLevelDatabase(PELLIX_LEVEL_DB, levels, listed, error)) << error;
  ASSERT_EQ(levels.size(), 5000u);
  auto letters = [&](int level) { return std::stoi(levels[static_cast<std::size_t>(level - 1)].hardnes); };
  EXPECT_EQ(letters(1), 3);
  EXPECT_GE(letters(11), 4);
  for (int n = 11; n <= 50; ++n) EXPECT_LE(letters(n), 4) << n;
  const struct {
    int from, to, letters;
  } bands[] = {{51, 300, 5}, {301, 1000, 6}, {1001, 1001, 7}, {5000, 5000, 8}};
  for (const auto& b : bands) {
    for (int n = b.from; n <= b.to; ++n) EXPECT_EQ(letters(n), b.letters) << n;
  }
  // The opening levels, which the package test traces by their wheel buttons.
  for (std::size_t i = 0; i < std::size(kOpening); ++i) {
    DecodedLevel level;
    std::string why;
    ASSERT_TRUE(DecodeLevel(levels[i], level, why)) << why;
    EXPECT_EQ(level.wheel, px::utf8::fromU16(kOpening[i].wheel)) << i + 1;
    EXPECT_EQ(GridWordPlaces(level.grids.answer).size(), static_cast<std::size_t>(kOpening[i].words)) << i + 1;
  }
}

}  // namespace
}  // namespace pellix::levels
