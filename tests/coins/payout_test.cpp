#include <gtest/gtest.h>

#include <limits>

#include "board/palette.h"
#include "coins/wallet.h"
#include "tests/game/game_fixture.h"

namespace pellix::testing {
namespace {

struct Progress {
  const char* name;
  int level;
  int priviuse, max;        // before the win; -1 absent
  int priviuseAfter, maxAfter;
  int coins;                // paid by the win
  bool season;
  const char* next;         // where the next-level control leads
};

const std::vector<Progress> kProgress = {
    {"FirstWinOfLevel7", 7, 7, 7, 8, 8, 6, false, "Offline"},
    {"ReplayBelowTheFurthest", 3, 3, 10, 4, 10, 0, false, "Offline"},
    {"FirstWinOfLevel25ClosesTheSeason", 25, 25, 25, 26, 26, 6 + 50, true, "Levels"},
    {"Level25AgainGoesOn", 25, 25, 30, 26, 30, 0, false, "Offline"},
    {"LastLevelLeadsNowhereFurther", 5000, 5000, 5000, 5000, 5000, 6 + 50, true, "Levels"},
    {"FreshInstall", 1, -1, -1, 1, 1, 6, false, "Offline"},
    // A stored level below zero counts as none: the next win moves on as after a fresh install.
    {"StoredLevelsBelowZero", 1, std::numeric_limits<int>::min(), -40, 1, 1, 6, false, "Offline"},
};

class Progression : public GameFixture, public ::testing::WithParamInterface<Progress> {};

TEST_P(Progression, KeysCoinsSeasonAndTheWayOn) {
  const Progress& p = GetParam();
  levels({gridA(p.level)});
  px::Settings& s = engine->settings();
  engine->loadSceneNow("Levels");
  if (p.priviuse != -1) s.setInt("PriviuseLevel", p.priviuse);
  if (p.max != -1) s.setInt("MaxLevel", p.max);
  engine->loadSceneNow("Offline");
  engine->step(kFrame);
  GameManager& gm = *GameManager::Instance.get(*engine);
  ASSERT_EQ(gm.levelID, p.level);
  winGridA(gm);
  wait(0.75);
  EXPECT_EQ(s.getInt("PriviuseLevel"), p.priviuseAfter);
  EXPECT_EQ(s.getInt("MaxLevel"), p.maxAfter);
  EXPECT_EQ(s.getInt("myCoin"), p.coins) << "stored with the level numbers";
  EXPECT_EQ(gm.winCoinText->text, std::to_string(p.coins > 6 ? 6 : p.coins));
  wait(10);
  EXPECT_EQ(gm.coinText->text, std::to_string(p.coins));
  EXPECT_EQ(s.getInt("myCoin"), p.coins);
  EXPECT_EQ(gm.SesionFinished, p.season);
  EXPECT_EQ(gm.newSesionPanel->activeSelf(), p.season);
  EXPECT_FALSE(gm.winPanelPlaying);
  EXPECT_EQ(gm.nextLevelBTN->localScale().x, 1.f);

  gm.startRoutine(gm.NextLevel());
  wait(3);
  EXPECT_EQ(engine->sceneName(), p.next);
}

INSTANTIATE_TEST_SUITE_P(Cases, Progression, ::testing::ValuesIn(kProgress),
                         [](const auto& param) { return std::string(param.param.name); });

using Payout = GameFixture;

// The win's coins are stored with the level numbers, when the win panel comes; the coins then
// fly, and the counter counts them up as they land.
TEST_F(Payout, CoinsAreStoredWithTheWinAndCountedUpAsTheyLand) {
  levels({gridA(7)});
  engine->settings().setInt("MaxLevel", 7);
  engine->settings().setInt("myCoin", 10);
  GameManager& gm = play(7);
  winGridA(gm);
  sounds().clear();
  // Letters ignore the finger from the win on; the panel comes 0.7 s later.
  EXPECT_FALSE(gm.isPlaying);
  wait(0.65);
  EXPECT_FALSE(gm.winPanel->activeSelf());
  EXPECT_EQ(engine->settings().getInt("myCoin"), 10);
  EXPECT_EQ(engine->settings().getInt("MaxLevel"), 7);
  wait(0.1);
  EXPECT_TRUE(gm.winPanel->activeSelf());
  EXPECT_EQ(engine->settings().getInt("myCoin"), 16);
  EXPECT_EQ(engine->settings().getInt("MaxLevel"), 8);
  EXPECT_EQ(gm.coinText->text, "10");
  EXPECT_EQ(gm.nextLevelBTN->localScale().x, 0.f);
  EXPECT_EQ(sounds(), (std::vector<std::string>{"win", "handshake"}));
  wait(1.45);   // 2.2 s after the win: the count-up's "Coin"
  EXPECT_EQ(count("coin"), 1);
  // The first coin lands 0.2 + 0.8 s after it pops up.
  wait(0.9);
  EXPECT_EQ(gm.coinText->text, "10");
  wait(0.2);
  EXPECT_EQ(gm.coinText->text, "11");
  EXPECT_EQ(gm.coinText->color, MyColors::GiveMeColor("greenCoin"));
  EXPECT_TRUE(gm.winPanelPlaying);
  wait(5);
  EXPECT_EQ(gm.coinText->text, "16");
  EXPECT_EQ(engine->settings().getInt("myCoin"), 16);
  EXPECT_EQ(count("bonus"), 6);
}

TEST_F(Payout, WalletFloorsAtZeroAndTheCounterFlashes) {
  levels({gridA(1)});
  engine->loadSceneNow("Levels");
  engine->settings().setInt("myCoin", -30);
  GameManager& gm = play(1);
  EXPECT_EQ(gm.coinText->text, "0");
  gm.ChangeCoins(5);
  EXPECT_EQ(engine->settings().getInt("myCoin"), 5);
  EXPECT_EQ(gm.coinText->text, "5");
  EXPECT_EQ(gm.coinText->color, MyColors::GiveMeColor("greenCoin"));
  EXPECT_EQ(gm.coinText->fontSize, 35);
  EXPECT_EQ(gm.pellix->localScale().x, 1.1f);
  wait(0.3);
  EXPECT_EQ(gm.coinText->color, MyColors::GiveMeColor("blackCoin"));
  EXPECT_EQ(gm.coinText->fontSize, 30);
  EXPECT_EQ(gm.pellix->localScale().x, 1.f);
  engine->settings().setInt("myCoin", 100);
  gm.ChangeCoins(-100);
  EXPECT_EQ(gm.getCoins(), 0);
  EXPECT_EQ(gm.coinText->text, "0");
}

TEST_F(Payout, WalletStopsAtTheTopOfTheRange) {
  levels({gridA(1)});
  constexpr int kTop = std::numeric_limits<int>::max();
  engine->settings().setInt("myCoin", kTop - 2);
  GameManager& gm = play(1);
  gm.ChangeCoins(5);
  EXPECT_EQ(engine->settings().getInt("myCoin"), kTop);
  EXPECT_EQ(gm.coinText->text, std::to_string(kTop));
  gm.ChangeCoins(-7);
  EXPECT_EQ(engine->settings().getInt("myCoin"), kTop - 7);
}

// What add() reports is what the counter still has to count up: the change the balance took,
// not the change asked for.
TEST(Wallet, AddReportsTheChangeTheBalanceTook) {
  constexpr int kTop = std::numeric_limits<int>::max();
  const struct {
    int stored, asked, reported, storedAfter;
  } cases[] = {
      {10, 5, 5, 15},
      {kTop - 2, 5, 2, kTop},        // stops at the top
      {kTop, 1, 0, kTop},
      {-30, 5, 5, 5},                // a stored value below zero counts as none
      {10, -20, -10, -10},           // the balance shows 0; the stored value keeps the debt
      {100, -100, -100, 0},
  };
  for (const auto& c : cases) {
    px::Settings s;
    s.setInt("myCoin", c.stored);
    EXPECT_EQ(coins::add(s, c.asked), c.reported) << c.stored << " + " << c.asked;
    EXPECT_EQ(s.getInt("myCoin"), c.storedAfter) << c.stored << " + " << c.asked;
  }
}

TEST(Wallet, AFeeIsPaidOnlyFromWhatIsStored) {
  constexpr int kBottom = std::numeric_limits<int>::min();
  const struct {
    int stored, fee;
    bool canPay;
  } cases[] = {{50, -50, true}, {49, -50, false}, {0, 0, true}, {-10, 0, false}, {kBottom, -50, false}};
  for (const auto& c : cases) {
    px::Settings s;
    s.setInt("myCoin", c.stored);
    EXPECT_EQ(coins::canPay(s, c.fee), c.canPay) << c.stored << " pays " << c.fee;
  }
}

TEST_F(Payout, RewardPaysAHundredAtOnceAndSetsTheNextTime) {
  levels({gridA(1)});
  GameManager& gm = play(1);
  const px::DateTime now = engine->now();
  gm.EarnReward();
  EXPECT_EQ(engine->settings().getInt("myCoin"), 100);
  EXPECT_EQ(gm.coinText->text, "0");
  const auto next = px::DateTime::parse(engine->settings().getString("RewardTime"));
  ASSERT_TRUE(next);
  EXPECT_NEAR(now.secondsUntil(*next), 6 * 3600.0, 1.0);
  wait(5);
  EXPECT_EQ(engine->settings().getInt("myCoin"), 100);
  EXPECT_EQ(gm.coinText->text, "100");
  EXPECT_EQ(count("coin"), 25);
}

// Leaving the screen (or a killed game) while coins fly loses none of them and pays none twice.
TEST_F(Payout, LeavingTheScreenLosesNoCoinInTheAir) {
  const struct {
    const char* name;
    int level;
    double leaveAfter;   // seconds after the word
    int coins;
  } cases[] = {
      {"a bonus word", 2, 0.5, 1},
      {"a win's payout", 7, 2.5, 6},
      {"a season's bonus", 25, 5.0, 6 + 50},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    engine->settings().deleteAll();
    FixtureLevel level = gridA(c.level);
    level.otherwords = "zz";
    levels({level});
    std::filesystem::remove(dir / "data" / db::kName);
    engine->settings().setInt("MaxLevel", c.level);
    GameManager& gm = play(c.level);
    if (c.level == 2) ASSERT_EQ(gm.CheckAnswer("zz", false), 2);
    else winGridA(gm);
    wait(c.leaveAfter);
    EXPECT_LT(std::stoi(gm.coinText->text), c.coins) << "coins still in the air";
    engine->loadSceneNow("Levels");
    wait(8);
    EXPECT_EQ(engine->settings().getInt("myCoin"), c.coins);
  }
}

}  // namespace
}  // namespace pellix::testing
