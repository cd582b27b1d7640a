#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>

#include "platform/files.h"
#include "tests/game/game_fixture.h"

namespace pellix::testing {
namespace {

using LevelStart = GameFixture;

TEST_F(LevelStart, FreshInstallPlaysLevelOneAndUnreachedPositionsHaveNoCell) {
  levels({{1, "33", "ab010c01de2", encodeLetters("abcde"), "", "", "5"}});
  engine->loadSceneNow("Offline");
  engine->step(kFrame);
  GameManager& gm = *GameManager::Instance.get(*engine);
  EXPECT_EQ(gm.levelID, 1);
  EXPECT_EQ(gm.levelNumberText->text, "مرحله 1");
  EXPECT_EQ(board(gm), (std::vector<std::string>{"##.", ".#.", "##."}));
  EXPECT_EQ(gm.level.btnsText, "abcde");
  EXPECT_EQ(gm.level.levelHardnes, 5);
  EXPECT_FALSE(gm.isOnline);
  wait(3);
  EXPECT_EQ(gm.tblPanel->childCount(), 5u);
  EXPECT_EQ(gm.btnPanel->childCount(), 5u);
}

// A level that cannot be played is refused with a log line, draws nothing (a wheel of thousands
// of letters would freeze the game) and leads to the level map.
TEST_F(LevelStart, BrokenRecordsStopTheStartWithoutABoardAndLeadToTheLevelMap) {
  struct Case {
    FixtureLevel level;
    const char* why;
  };
  std::string grid12;
  for (int r = 0; r < 12; ++r) grid12 += (r ? "1" : "") + std::string(12, 'a');
  const std::vector<Case> cases = {
      {{1, "3", "ab2", "axbxcx", "", "", "3"}, "bad size"},
      {{1, "22", "abc1de2", "axbxcx", "", "", "3"}, "grid text outside"},
      {{1, "22", "ab1de2", "axbxcx", "", "", "three"}, "bad wheel layout"},
      {{1, "22", "ab1de2", encodeLetters(std::string(5000, 'a')), "", "", "8"}, "5000 wheel letters, more than 8"},
      {{1, "99", grid12 + "2", encodeLetters("abcde"), "", "", "5"}, "grid larger than 9 by 9"},
      {{1, "00", "2", "axbxcx", "", "", "3"}, "no letter cell in the grid"},
      {{1, "22", "001002", "axbxcx", "", "", "3"}, "no letter cell in the grid"},
      {{2, "22", "ab1de2", "axbxcx", "", "", "3"}, "no level 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    levels({c.level});
    std::filesystem::remove(dir / "data" / db::kName);
    px::log::Capture log;
    GameManager& gm = play(1);
    EXPECT_NE(gm.levelStartError.find(c.why), std::string::npos) << gm.levelStartError;
    EXPECT_TRUE(log.contains("Level start stopped: " + gm.levelStartError));
    EXPECT_EQ(gm.tblPanel->childCount(), 0u);
    EXPECT_EQ(gm.btnPanel->childCount(), 0u);
    wait(0.75);
    EXPECT_EQ(gm.tblPanel->childCount(), 0u);
    EXPECT_EQ(gm.btnPanel->childCount(), 0u);
    EXPECT_EQ(engine->sceneName(), "Offline");
    wait(0.1);
    EXPECT_EQ(engine->sceneName(), "Levels");
  }
}

TEST_F(LevelStart, SavedWordsComeBackAfterTwoSecondsOneEveryThreeTenths) {
  levels({{7, "33", "ab01c001def2", encodeLetters("abcdef"), "", "", "6"}, {8, "33", "ab01c001def2", "axbxcx", "", "", "3"}});
  engine->settings().setString("PriviuseLevelFinded", " |acd|\t|fed|");
  engine->settings().setInt("PriviuseLevelFindedID", 7);
  GameManager& gm = play(7);
  sounds().clear();
  wait(1.95);
  EXPECT_EQ(gm.level.words_finded.size(), 0u);
  wait(0.1);
  EXPECT_EQ(gm.level.words_finded, std::vector<std::string>{"acd"});
  wait(0.2);
  EXPECT_EQ(gm.level.words_finded, std::vector<std::string>{"acd"});
  wait(0.1);
  EXPECT_EQ(gm.level.words_finded, (std::vector<std::string>{"acd", "fed"}));
  EXPECT_EQ(count("findword"), 0);
  EXPECT_EQ(engine->settings().getString("PriviuseLevelFinded"), "acd|fed|");

  // Another level restores nothing; finding a word there replaces the save.
  GameManager& other = play(8);
  wait(3);
  EXPECT_TRUE(other.level.words_finded.empty());
  EXPECT_EQ(other.CheckAnswer("acd", false), 1);
  EXPECT_EQ(engine->settings().getString("PriviuseLevelFinded"), "acd|");
  EXPECT_EQ(engine->settings().getInt("PriviuseLevelFindedID"), 8);
}

TEST_F(LevelStart, RestoreThatFillsTheGridWinsAndRetracedWordRepeats) {
  levels({{3, "16", "bax0ba2", encodeLetters("abx"), "", "", "3"}});
  engine->settings().setString("PriviuseLevelFinded", "ab|xab|");
  engine->settings().setInt("PriviuseLevelFindedID", 3);
  GameManager& gm = play(3);
  // Traced during the restore delay: the restore then meets it as a repeated word.
  EXPECT_EQ(gm.CheckAnswer("ab", false), 1);
  sounds().clear();
  wait(2.5);
  EXPECT_EQ(count("repeatedword"), 1);
  EXPECT_FALSE(gm.isPlaying);
  EXPECT_TRUE(gm.winPanelPlaying);
}

using LevelDatabase = GameFixture;

TEST_F(LevelDatabase, FirstUseCopiesOnceAndTheCopyKeepsFoundWords) {
  levels({{1, "22", "ab1de2", "axbxcx", "", "", "3"}});
  {
    px::log::Capture log;
    db d;
    auto r = d.GetLevel(1);
    ASSERT_TRUE(r && r->Read());
    EXPECT_EQ(r->GetString("tbl"), "ab1de2");
    EXPECT_EQ(r->GetString("hardnes"), "3");
    EXPECT_EQ(r->GetString("nope"), std::nullopt);
    EXPECT_TRUE(log.contains("Database not in Persistent path"));
    EXPECT_TRUE(log.contains("Database written"));
    EXPECT_EQ(d.ConString, "URI=file:" + (dir / "data" / db::kName).string());
  }
  px::log::Capture log;
  const std::string text = "it's,\"odd\"; DROP TABLE rt_levels;--,";
  db().OtherWordFind("1", text);
  auto r = db().GetLevel(1);
  ASSERT_TRUE(r && r->Read());
  EXPECT_EQ(r->GetString("otherwords_finded"), text);
  EXPECT_FALSE(log.contains("Database not in Persistent path"));
  auto none = db().GetLevel(99);
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->Read());
}

TEST_F(LevelDatabase, FailedCopyLeavesNothingAndIsTriedAgain) {
  const std::filesystem::path copy = dir / "data" / db::kName;
  {
    px::log::Capture log;
    EXPECT_EQ(db().GetLevel(1), nullptr);
    EXPECT_TRUE(log.contains("Database copy failed"));
    EXPECT_FALSE(std::filesystem::exists(copy));
  }
  levels({{1, "22", "ab1de2", "axbxcx", "", "", "3"}});
  px::injectWriteFault(px::WriteFault::DiskFull, 100);
  EXPECT_EQ(db().GetLevel(1), nullptr);
  EXPECT_FALSE(std::filesystem::exists(copy));
  EXPECT_FALSE(std::filesystem::exists(px::tempPathFor(copy)));
  auto r = db().GetLevel(1);
  ASSERT_TRUE(r && r->Read());
  EXPECT_TRUE(std::filesystem::exists(copy));
}

// A copy in the data folder that is not a sound level database is replaced by the packaged
// file at its first use in a run; the bonus words it kept go with it, the settings stay.
TEST_F(LevelDatabase, ABrokenCopyIsReplacedByThePackagedOne) {
  std::vector<FixtureLevel> many;
  for (int id = 1; id <= 300; ++id) many.push_back({id, "22", "ab1de2", "axbxcx", "", "", "3"});
  levels(many);
  const std::string sound = *px::readAll(dir / "package" / db::kName);
  std::filesystem::path copy;
  const auto sql = [&](const char* statement) {
    writeLevels(copy, many);
    sqlite3* conn = nullptr;
    sqlite3_open(copy.c_str(), &conn);
    EXPECT_EQ(sqlite3_exec(conn, statement, nullptr, nullptr, nullptr), SQLITE_OK) << statement;
    sqlite3_close(conn);
  };
  const struct {
    const char* name;
    std::function<void()> breakIt;
    const char* why;
  } cases[] = {
      {"not a database", [&] { std::ofstream(copy) << "not a database"; }, "file is not a database"},
      {"truncated", [&] { std::ofstream(copy, std::ios::binary) << sound.substr(0, sound.size() / 2); },
       "malformed"},
      {"empty", [&] { std::ofstream{copy}; }, "no such table: rt_levels"},
      {"without the level table", [&] { sql("DROP TABLE rt_levels"); }, "no such table: rt_levels"},
      {"without a column", [&] { sql("ALTER TABLE rt_levels DROP COLUMN otherwords_finded"); },
       "no such column: otherwords_finded"},
  };
  int run = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case is a new run of the game on its own data folder: the copy is checked once a run.
    db::persistentFolder = dir / ("run" + std::to_string(++run));
    copy = db::persistentFolder / db::kName;
    std::filesystem::create_directories(db::persistentFolder);
    c.breakIt();
    std::ofstream(copy.string() + "-journal") << "a journal of the broken copy";
    engine->settings().setInt("PriviuseLevel", 7);

    px::log::Capture log;
    auto r = db().GetLevel(1);
    ASSERT_TRUE(r && r->Read()) << ::testing::PrintToString(log.lines());
    EXPECT_EQ(r->GetString("tbl"), "ab1de2");
    EXPECT_TRUE(log.contains("Database copy broken (")) << (log.lines().empty() ? "" : log.lines()[0]);
    EXPECT_TRUE(log.contains(c.why)) << (log.lines().empty() ? "" : log.lines()[0]);
    EXPECT_TRUE(log.contains("), replaced by the packaged one"));
    EXPECT_FALSE(std::filesystem::exists(copy.string() + "-journal"));
    EXPECT_EQ(px::readAll(copy), sound);
    EXPECT_EQ(engine->settings().getInt("PriviuseLevel"), 7);
    // The fresh copy is sound and kept: later uses replace nothing.
    log.clear();
    r.reset();
    db().OtherWordFind("2", "found,");
    auto again = db().GetLevel(2);
    ASSERT_TRUE(again && again->Read());
    EXPECT_EQ(again->GetString("otherwords_finded"), "found,");
    EXPECT_FALSE(log.contains("Database copy broken"));
  }
}

// The loading screen has the copy made ready on a worker: a missing copy is still made once, a
// broken one still replaced, a sound one left alone, and the level read after it finds it done.
TEST_F(LevelDatabase, PreparedAheadTheCopyIsMadeOnceAndABrokenOneReplaced) {
  levels({{1, "22", "ab1de2", "axbxcx", "", "", "3"}});
  const struct {
    const char* name;
    std::function<void(const std::filesystem::path&)> before;
    int copies;
    bool replaced;
  } cases[] = {
      {"fresh install", [](const std::filesystem::path&) {}, 1, false},
      {"broken copy", [](const std::filesystem::path& f) { std::ofstream(f) << "not a database"; }, 1, true},
      {"sound copy", [this](const std::filesystem::path& f) { std::filesystem::copy_file(dir / "package" / db::kName, f); },
       0, false},
  };
  int run = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    db::persistentFolder = dir / ("prepared" + std::to_string(++run));
    std::filesystem::create_directories(db::persistentFolder);
    c.before(db::persistentFolder / db::kName);
    px::log::Capture log;
    db::PrepareInBackground();
    auto r = db().GetLevel(1);
    ASSERT_TRUE(r && r->Read()) << ::testing::PrintToString(log.lines());
    EXPECT_EQ(r->GetString("tbl"), "ab1de2");
    r.reset();
    db::PrepareInBackground();   // checked this run already: nothing to do
    ASSERT_TRUE(db().GetLevel(1));
    const auto lines = log.lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.find("Database written") != std::string::npos; }),
              c.copies);
    EXPECT_EQ(log.contains("Database copy broken (file is not a database)"), c.replaced);
  }
}

TEST_F(LevelDatabase, ACopyBrokenDuringARunIsCheckedAgainAtTheNextUse) {
  levels({{1, "22", "ab1de2", "axbxcx", "", "", "3"}});
  ASSERT_TRUE(db().GetLevel(1));
  std::ofstream(dir / "data" / db::kName) << "not a database";
  px::log::Capture log;
  auto broken = db().GetLevel(1);
  EXPECT_FALSE(broken && broken->Read());
  auto r = db().GetLevel(1);
  ASSERT_TRUE(r && r->Read());
  EXPECT_TRUE(log.contains("Database copy broken (file is not a database)"));
}

TEST_F(LevelDatabase, WithoutAPackagedFileABrokenCopyIsAnEmptyResultAndAWriteChangesNothing) {
  std::ofstream(dir / "data" / db::kName) << "not a database";
  px::log::Capture log;
  EXPECT_EQ(db().GetLevel(1), nullptr);
  db().OtherWordFind("1", "x,");
  EXPECT_TRUE(log.contains("Database copy failed: cannot read"));
  EXPECT_EQ(px::readAll(dir / "data" / db::kName), "not a database");
}

}  // namespace
}  // namespace pellix::testing
