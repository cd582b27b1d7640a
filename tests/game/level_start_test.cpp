#include <gtest/gtest.h>

#include <fstream>

#include "platform/files.h"
#include "tests/game/game_fixture.h"

namespace pellix::testing {
namespace {

using LevelStart = GameFixture;

TEST_F(LevelStart, FreshInstallPlaysLevelOneAndUnreachedPositionsHaveNoCell) {
  levels({{1, "33", "ab010c01de2", encodeLetters("abcde"), "", "", "5"}});
  engine->loadSceneNow("Offline");
  engine->step(kFrame);
  GameManager& gm = *GameManager::Instance.get();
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

TEST_F(LevelStart, BrokenRecordsStopTheStartWithoutABoard) {
  struct Case {
    FixtureLevel level;
    const char* why;
  };
  const std::vector<Case> cases = {
      {{1, "3", "ab2", "axbxcx", "", "", "3"}, "bad size"},
      {{1, "22", "abc1de2", "axbxcx", "", "", "3"}, "grid text outside"},
      {{1, "22", "ab1de2", "axbxcx", "", "", "three"}, "bad wheel layout"},
      {{2, "22", "ab1de2", "axbxcx", "", "", "3"}, "no level 1"},
  };
  for (const Case& c : cases) {
    levels({c.level});
    std::filesystem::remove(dir / "data" / db::kName);
    px::log::Capture log;
    GameManager& gm = play(1);
    EXPECT_NE(gm.levelStartError.find(c.why), std::string::npos) << gm.levelStartError;
    EXPECT_TRUE(log.contains("Level start stopped"));
    wait(1.5);
    EXPECT_EQ(gm.tblPanel->childCount(), 0u) << c.why;
    EXPECT_EQ(gm.btnPanel->childCount(), 0u) << c.why;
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

TEST_F(LevelDatabase, BrokenCopyIsAnEmptyResultAndAFailedWriteChangesNothing) {
  std::ofstream(dir / "data" / db::kName) << "not a database";
  px::log::Capture log;
  EXPECT_EQ(db().GetLevel(1), nullptr);
  db().OtherWordFind("1", "x,");
  EXPECT_TRUE(log.contains("Database"));
}

}  // namespace
}  // namespace pellix::testing
