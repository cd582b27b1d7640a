#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <unordered_set>
#include <vector>

#include "tests/support/test_dir.h"
#include "tools/levelgen/content_rules.h"
#include "tools/levelgen/validator.h"

namespace pellix::levels {
namespace {

// Two good 3-letter levels. Level 1 (row 0 read from the right, then columns 0 and 2):
//   ر ا ب      "بار" across, "را" and "بر" down
//   ا · ر
// The unit "ک" fills the positions the letter decoder drops.
std::vector<LevelRecord> GoodLevels() {
  return {
      {1, "23", "راب1ا0ر2", "بکاکرک", "اکبکرک", "", "3"},
      {2, "23", "داب1ا0د2", "بکاکدک", "", "", "3"},
  };
}

const std::unordered_set<std::string> kWords = {"بار", "بر", "را", "باد", "بد", "دا", "ابر"};
const std::unordered_set<std::string> kDictionary = {"بار", "بر", "را", "باد", "بد", "دا", "ابر", "راب"};

Options FixtureOptions() {
  Options o;
  o.expectedLevels = 2;
  o.dictionary = &kDictionary;
  return o;
}

std::vector<Rule> RulesOf(const std::vector<Problem>& problems) {
  std::vector<Rule> rules;
  for (const auto& p : problems) rules.push_back(p.rule);
  return rules;
}

std::string Describe(const std::vector<Problem>& problems) {
  std::string s;
  for (const auto& p : problems) s += std::to_string(p.level) + " " + RuleName(p.rule) + ": " + p.detail + "\n";
  return s;
}

TEST(LevelValidator, GoodFixturePasses) {
  const auto problems = ValidateLevels(GoodLevels(), kWords, FixtureOptions());
  EXPECT_TRUE(problems.empty()) << Describe(problems);
}

TEST(LevelValidator, EachBrokenRuleIsReported) {
  struct Case {
    const char* name;
    Rule rule;
    std::function<void(std::vector<LevelRecord>&, Options&, std::unordered_set<std::string>&)> breakIt;
  };
  using L = std::vector<LevelRecord>;
  using W = std::unordered_set<std::string>;
  const Case cases[] = {
      {"gap in numbering", Rule::Numbering, [](L& l, Options&, W&) { l[1].level_id = 3; }},
      {"fewer levels than expected", Rule::Numbering, [](L&, Options& o, W&) { o.expectedLevels = 3; }},
      {"row longer than the grid", Rule::Encoding, [](L& l, Options&, W&) { l[0].tbl = "رابک1ا0ر2"; }},
      {"grid text without its end", Rule::Encoding, [](L& l, Options&, W&) { l[0].tbl = "راب1ا0ر"; }},
      {"short rows", Rule::Encoding, [](L& l, Options&, W&) { l[0].tbl = "راب1ا2"; }},
      {"size of one digit", Rule::Encoding, [](L& l, Options&, W&) { l[0].rowcol = "2"; }},
      {"hardnes not a number", Rule::Encoding, [](L& l, Options&, W&) { l[0].hardnes = "3x"; }},
      {"wheel not letter-encoded", Rule::Encoding, [](L& l, Options&, W&) { l[0].characters = "بار"; }},
      {"empty outer column", Rule::GridSize, [](L& l, Options&, W&) { l[0].rowcol = "24"; l[0].tbl = "راب01ا0ر02"; }},
      {"empty row", Rule::GridSize, [](L& l, Options&, W&) { l[0].rowcol = "33"; l[0].tbl = "راب1ا0ر10002"; }},
      {"hardnes is not the letter count", Rule::Wheel, [](L& l, Options&, W&) { l[0].hardnes = "4"; }},
      {"letter outside the alphabet", Rule::Wheel, [](L& l, Options&, W&) { l[1].characters = "بکاکxک"; }},
      {"no layout for two letters", Rule::Wheel, [](L& l, Options&, W&) {
         l[1] = {2, "12", "اب2", "بکاکک", "", "", "2"};
       }},
      {"wheel shrinks", Rule::WheelGrowth, [](L& l, Options&, W&) { l[0].characters = "بکاکردک"; l[0].hardnes = "4"; }},
      {"stray vertical run", Rule::StrayRun, [](L& l, Options&, W&) { l[0].rowcol = "43"; l[0].tbl = "راب1ا0ر10ب010ر02"; }},
      {"word not in the list", Rule::GridWord, [](L&, Options&, W& w) { w.erase("را"); }},
      {"list word not in the dictionary", Rule::GridWord, [](L&, Options&, W& w) { w.insert("ببب"); }},
      {"word not on the wheel", Rule::NotTraceable, [](L& l, Options&, W&) { l[0].characters = "بکدکرک"; }},
      {"word twice", Rule::RepeatedWord, [](L& l, Options&, W&) { l[0].rowcol = "15"; l[0].tbl = "رب0رب2"; }},
      // "بر" also occurs inside "ابر" further along the row.
      {"piece shadowed in its row", Rule::ShadowedPiece, [](L& l, Options&, W&) { l[0].rowcol = "16"; l[0].tbl = "ربا0رب2"; l[0].otherwords = ""; }},
      {"bonus is a grid word", Rule::Bonus, [](L& l, Options&, W&) { l[0].otherwords = "بکاکرک"; }},
      {"bonus not on the wheel", Rule::Bonus, [](L& l, Options&, W&) { l[1].otherwords = "رکاکبک"; }},
      {"bonus not in the dictionary", Rule::Bonus, [](L& l, Options&, W&) { l[0].otherwords = "رکبکک"; }},
      {"one-letter bonus", Rule::Bonus, [](L& l, Options&, W&) { l[0].otherwords = "ر"; }},
      {"bonus twice", Rule::Bonus, [](L& l, Options&, W&) { l[0].otherwords = "اکبکرک,اکبکرک"; }},
      {"too many bonus words", Rule::BonusCap, [](L&, Options& o, W&) { o.maxBonus = 0; }},
      {"found list shipped filled", Rule::FoundNotEmpty, [](L& l, Options&, W&) { l[0].otherwords_finded = "ابر,"; }},
      {"same level twice", Rule::SameLevel, [](L& l, Options&, W&) { l[1] = l[0]; l[1].level_id = 2; l[1].characters = "رکبکاک"; }},
  };
  for (const auto& c : cases) {
    auto levels = GoodLevels();
    auto options = FixtureOptions();
    auto words = kWords;
    c.breakIt(levels, options, words);
    const auto problems = ValidateLevels(levels, words, options);
    const auto rules = RulesOf(problems);
    EXPECT_NE(std::find(rules.begin(), rules.end(), c.rule), rules.end())
        << c.name << ": expected " << RuleName(c.rule) << ", got\n" << Describe(problems);
  }
}

TEST(LevelValidator, ColumnWordRevealsLettersBelowItsGap) {
  // Column 0 is "را" with "ب" under a gap; only the column trace shows that lone cell.
  const StrGrid answer = {{"ر", "ا", "ب"}, {"ا", "", "ر"}, {"", "", ""}, {"ب", "", ""}};
  const auto cells = CellsRevealedBy(answer, "را");
  EXPECT_EQ(cells, (std::vector<std::pair<int, int>>{{0, 0}, {1, 0}, {3, 0}}));
  EXPECT_TRUE(CellsRevealedBy(answer, "راب").empty());  // a mirror image is no word
}

constexpr const char* kSchema =
    "create table rt_levels (level_id INTEGER PRIMARY KEY, rowcol TEXT, tbl TEXT, characters TEXT, otherwords TEXT, "
    "otherwords_finded TEXT, hardnes INTEGER); create table rt_words (id INTEGER PRIMARY KEY, word TEXT);";
constexpr const char* kWordRows = "insert into rt_words values (1,'بار'),(2,'بر')";

class LevelDatabase : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = (std::filesystem::temp_directory_path() /
             ("pellix_levels_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".db"))
                .string();
    std::filesystem::remove(path_);
  }
  void TearDown() override { std::filesystem::remove(path_); }

  // Writes the schema, the levels and then `words` (SQL); returns the first SQLite error code.
  int Write(const char* schema, const std::vector<LevelRecord>& levels, const char* words) {
    sqlite3* db = nullptr;
    int rc = sqlite3_open(path_.c_str(), &db);
    if (rc == SQLITE_OK) rc = sqlite3_exec(db, schema, nullptr, nullptr, nullptr);
    sqlite3_stmt* st = nullptr;
    if (rc == SQLITE_OK) rc = sqlite3_prepare_v2(db, "insert into rt_levels values (?,?,?,?,?,?,?)", -1, &st, nullptr);
    for (std::size_t i = 0; rc == SQLITE_OK && i < levels.size(); ++i) {
      const auto& l = levels[i];
      sqlite3_bind_int(st, 1, l.level_id);
      const std::string* texts[] = {&l.rowcol, &l.tbl, &l.characters, &l.otherwords, &l.otherwords_finded};
      for (int k = 0; k < 5; ++k) sqlite3_bind_text(st, k + 2, texts[k]->c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int(st, 7, std::stoi(l.hardnes));
      rc = sqlite3_step(st) == SQLITE_DONE ? SQLITE_OK : SQLITE_ERROR;
      sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    if (rc == SQLITE_OK) rc = sqlite3_exec(db, words, nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return rc;
  }

  std::string path_;
};


TEST_F(LevelDatabase, ReadsEveryColumnAsText) {
  ASSERT_EQ(Write(kSchema, GoodLevels(), kWordRows), SQLITE_OK);
  std::vector<LevelRecord> levels;
  std::vector<std::string> words;
  std::string error;
  ASSERT_TRUE(LoadLevelDatabase(path_, levels, words, error)) << error;
  ASSERT_EQ(levels.size(), 2u);
  EXPECT_EQ(levels[0].tbl, GoodLevels()[0].tbl);
  EXPECT_EQ(levels[0].otherwords, GoodLevels()[0].otherwords);
  EXPECT_EQ(levels[1].hardnes, "3");
  EXPECT_EQ(words, (std::vector<std::string>{"بار", "بر"}));
}

TEST_F(LevelDatabase, BrokenFilesGiveAnError) {
  std::vector<LevelRecord> levels;
  std::vector<std::string> words;
  std::string error;
  EXPECT_FALSE(LoadLevelDatabase(path_, levels, words, error));  // missing file: read-only open fails
  EXPECT_FALSE(error.empty());

  // A word table without its word column.
  ASSERT_EQ(Write("create table rt_levels (level_id INTEGER PRIMARY KEY, rowcol TEXT, tbl TEXT, characters TEXT, "
                  "otherwords TEXT, otherwords_finded TEXT, hardnes INTEGER); create table rt_words (id INTEGER);",
                  GoodLevels(), "insert into rt_words values (1)"),
            SQLITE_OK);
  error.clear();
  EXPECT_FALSE(LoadLevelDatabase(path_, levels, words, error));
  EXPECT_NE(error.find("word"), std::string::npos) << error;
}

// Every structural rule and the content rules: the ramp, no grid word on the block list, the core
// vocabulary for the first levels, neighbours that differ, the verb and variety rules, bonus words
// a player types, a rising difficulty.
TEST(ShippedLevels, EveryLevelKeepsEveryRule) {
  std::vector<LevelRecord> levels;
  std::vector<std::string> listed;
  std::string error;
  ASSERT_TRUE(LoadLevelDatabase(PELLIX_LEVEL_DB, levels, listed, error)) << error;
  const std::unordered_set<std::string> words(listed.begin(), listed.end());
  ContentLists lists;
  ASSERT_TRUE(LoadContentLists(PELLIX_LEVELGEN_DIR, lists, error)) << error;
  Options options = ContentOptions(lists, listed);
  const auto dictionary = LoadDictionary(PELLIX_HUNSPELL_DIC);
  if (!dictionary.empty()) options.dictionary = &dictionary;
  else std::cout << "dictionary " << PELLIX_HUNSPELL_DIC << " missing: dictionary checks skipped\n";
  const auto problems = ValidateLevels(levels, words, options);
  EXPECT_EQ(problems.size(), 0u) << Describe(std::vector<Problem>(
      problems.begin(), problems.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(problems.size(), 30))));
}

std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(ShippedLevels, RegenerateGivesTheShippedFileByteForByte) {
  for (const char* tool : {"combine_tessdata", "dawg2wordlist", "gnuplot"}) {
    if (std::system(("command -v " + std::string(tool) + " >/dev/null 2>&1").c_str()) != 0) GTEST_SKIP() << tool << " missing";
  }
  if (!std::filesystem::exists(PELLIX_HUNSPELL_DIC)) GTEST_SKIP() << PELLIX_HUNSPELL_DIC << " missing";
  const std::filesystem::path out = pellix::testing::freshTestDir("pellix_regenerate_");
  const std::string command = "PELLIX_LEVELGEN='" + std::string(PELLIX_LEVELGEN_BIN) + "' PELLIX_LEVELGEN_OUT='" + out.string() +
                              "' '" + std::string(PELLIX_LEVELGEN_DIR) + "/regenerate' >'" + (out / "log").string() + "' 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << slurp(out / "log");
  // A difference here is a generator change: run tools/levelgen/regenerate and commit what it wrote.
  EXPECT_TRUE(slurp(out / "db_tessaro.db") == slurp(PELLIX_LEVEL_DB)) << "data/db_tessaro.db is not what the generator makes";
  EXPECT_TRUE(slurp(out / "report.md") == slurp(std::filesystem::path(PELLIX_LEVELGEN_DIR) / "report.md")) << "report.md differs";
  if (!HasFailure()) pellix::testing::removeTestDir(out);
}

TEST(ShippedLevels, TheDailySetKeepsItsRules) {
  std::vector<LevelRecord> levels, days;
  std::vector<std::string> listed;
  std::string error;
  ASSERT_TRUE(LoadLevelDatabase(PELLIX_LEVEL_DB, levels, listed, error)) << error;
  ASSERT_TRUE(LoadLevelTable(PELLIX_LEVEL_DB, "rt_daily", days, error)) << error;
  EXPECT_EQ(days.size(), static_cast<std::size_t>(kDailyLevels));
  ContentLists lists;
  ASSERT_TRUE(LoadContentLists(PELLIX_LEVELGEN_DIR, lists, error)) << error;
  Options options = DailyOptions(lists);
  const auto dictionary = LoadDictionary(PELLIX_HUNSPELL_DIC);
  if (!dictionary.empty()) options.dictionary = &dictionary;
  const std::unordered_set<std::string> words(listed.begin(), listed.end());
  auto problems = ValidateLevels(days, words, options);
  for (const auto& p : DailyApart(days, levels, listed)) problems.push_back(p);
  EXPECT_EQ(problems.size(), 0u) << Describe(std::vector<Problem>(
      problems.begin(), problems.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(problems.size(), 30))));
  EXPECT_FALSE(LoadLevelTable(PELLIX_LEVEL_DB, "rt_levels; drop table rt_words", days, error));
}

}  // namespace
}  // namespace pellix::levels
