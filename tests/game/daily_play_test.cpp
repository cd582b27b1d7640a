// The daily puzzle on the game screen: the offline progress and its saves stay where they were,
// a solve pays once a date, and a level file without the daily set leads home.
#include <gtest/gtest.h>

#include "coins/wallet.h"
#include "platform/datetime.h"
#include "platform/package.h"
#include "puzzle/daily.h"
#include "tests/game/game_fixture.h"

namespace pellix::testing {
namespace {

struct DailyPlay : GameFixture {
  void SetUp() override {
    GameFixture::SetUp();
    engine->registerScene("Daily", [](px::Engine& e) { buildGameScreen(e, GameMode::Daily); });
    engine->registerScene("Velora", [](px::Engine&) {});
    menu::installPlace(menu::Place::Home, screens::kHome);
    engine->setUtcOffsetSeconds(0);
    engine->setStartDateTime(*px::DateTime::parse("2027-01-04 09:00:00"));
  }
  void TearDown() override {
    px::setLaterFiles({});
    GameFixture::TearDown();
  }
  // The daily set beside the offline levels: every day plays grid A.
  void dailySet(int days) {
    levels({gridA(7)});
    sqlite3* conn = nullptr;
    ASSERT_EQ(sqlite3_open((dir / "package" / db::kName).string().c_str(), &conn), SQLITE_OK);
    std::string sql = "CREATE TABLE rt_daily AS SELECT * FROM rt_levels WHERE 0;";
    for (int d = 1; d <= days; ++d) sql += "INSERT INTO rt_daily SELECT " + std::to_string(d) + ", rowcol, tbl, characters, otherwords, otherwords_finded, hardnes FROM rt_levels;";
    ASSERT_EQ(sqlite3_exec(conn, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(conn);
  }
  GameManager& openDaily() {
    engine->loadSceneNow("Daily");
    engine->step(kFrame);
    GameManager* gm = GameManager::Instance.get(*engine);
    EXPECT_NE(gm, nullptr);
    return *gm;
  }
};

TEST_F(DailyPlay, ASolvePaysOnceAndLeavesTheOfflineProgressAndItsSaveAlone) {
  dailySet(3);
  px::Settings& s = engine->settings();
  s.setInt("PriviuseLevel", 7);
  s.setInt("MaxLevel", 7);
  s.setString("PriviuseLevelFinded", "acd|");
  s.setInt("PriviuseLevelFindedID", 7);
  for (int visit = 0; visit < 2; ++visit) {
    SCOPED_TRACE(visit);
    GameManager& gm = openDaily();
    EXPECT_TRUE(gm.isDaily);
    EXPECT_EQ(gm.levelNumberText->text, "پازل روزانه");
    wait(3);
    winGridA(gm);
    wait(12);
    EXPECT_FALSE(gm.winPanelPlaying);
    EXPECT_EQ(coins::balance(s), daily::kSolveCoins) << "paid on the first visit only";
    EXPECT_EQ(s.getString("DailySolved"), "2027-01-04");
    EXPECT_EQ(s.getInt("DailyStreak"), 1);
    EXPECT_EQ(gm.dailyStreakText->text, visit == 0 ? "\u20661\u2069 روز پشت سر هم" : "امروز را حل کرده بودی");
    EXPECT_EQ(s.getInt("PriviuseLevel"), 7);
    EXPECT_EQ(s.getInt("MaxLevel"), 7);
    EXPECT_EQ(s.getString("PriviuseLevelFinded"), "acd|");
    EXPECT_EQ(s.getInt("PriviuseLevelFindedID"), 7);
    gm.startRoutine(gm.NextLevel());
    wait(3);
    EXPECT_EQ(engine->sceneName(), "Velora");
  }
}

TEST_F(DailyPlay, ALevelFileWithoutTheDailySetLeadsHome) {
  levels({gridA(1)});
  px::log::Capture log;
  GameManager& gm = openDaily();
  EXPECT_EQ(gm.levelStartError, "no daily set");
  EXPECT_TRUE(log.contains("Daily start stopped: no daily set"));
  EXPECT_EQ(gm.tblPanel->childCount(), 0u);
  wait(1);
  EXPECT_EQ(engine->sceneName(), "Velora");
}

// The web page fetches the daily set when the puzzle is first opened: the screen waits for it, and
// a fetch that fails says so on the empty board and leads home.
TEST_F(DailyPlay, TheScreenWaitsForADailySetThatIsComingAndLeadsHomeWhenItFails) {
  dailySet(3);
  for (const px::LaterFile outcome : {px::LaterFile::Here, px::LaterFile::Failed}) {
    SCOPED_TRACE(static_cast<int>(outcome));
    px::LaterFile state = px::LaterFile::Failed;
    std::vector<std::string> asked;
    px::setLaterFiles([&](const std::string& name, bool fetch) {
      asked.push_back(name + (fetch ? " fetch" : ""));
      if (fetch && state == px::LaterFile::Failed) state = px::LaterFile::Coming;
      return state;
    });
    px::log::Capture log;
    GameManager& gm = openDaily();
    wait(2);
    EXPECT_EQ(engine->sceneName(), "Daily");
    EXPECT_EQ(gm.tblPanel->childCount(), 0u) << "no level before its set";
    EXPECT_FALSE(gm.isPlaying) << "nor controls that act on one";
    EXPECT_EQ(gm.levelNumberText->text, "پازل روزانه");
    EXPECT_EQ(asked.empty() ? "" : asked.front(), std::string(db::kName) + " fetch");
    EXPECT_TRUE(asked.size() > 5 && asked.back() == db::kName) << "then only asked where it stands";
    state = outcome;
    wait(0.5);
    if (outcome == px::LaterFile::Here) {
      EXPECT_GT(gm.tblPanel->childCount(), 0u);
      EXPECT_TRUE(gm.isPlaying);
      EXPECT_EQ(gm.levelStartError, "");
      wait(3);
      EXPECT_EQ(engine->sceneName(), "Daily");
    } else {
      EXPECT_EQ(gm.levelStartError, "the daily set could not be fetched");
      EXPECT_TRUE(log.contains("Daily start stopped: the daily set could not be fetched"));
      EXPECT_EQ(gm.searchText->text, "پازل روزانه بارگیری نشد؛ بار اول به اینترنت نیاز دارد");
      EXPECT_TRUE(gm.searchText->gameObject().activeInHierarchy());
      EXPECT_EQ(engine->sceneName(), "Daily") << "the message is read first";
      wait(3.5);
      EXPECT_EQ(engine->sceneName(), "Velora");
    }
  }
}

}  // namespace
}  // namespace pellix::testing
