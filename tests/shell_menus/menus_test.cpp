#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include "menus_fixture.h"
#include "coins/main_manager.h"
#include "platform/random.h"
#include "puzzle/db.h"
#include "kit/deployment.h"
#include "kit/sound_manager.h"
#include "shell/fortune_wheel.h"
#include "shell/level_map.h"
#include "shell/ui_velora.h"

namespace pellix {
namespace {

using testing::kFrame;

bool sameScreen(const std::string& a, const std::string& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](char x, char y) { return std::tolower(x) == std::tolower(y); });
}

// ---- Home screen ----------------------------------------------------------------------------

struct HomeTest : testing::MenusFixture {
  UIVelora& home() {
    open("Velora");
    UIVelora* ui = UIVelora::Instance.get(*engine);
    EXPECT_NE(ui, nullptr);
    return *ui;
  }
  bool noCoinShown() {
    px::GameObject* n = UIVelora::Instance.get(*engine)->noCoin.get();
    return n && n->activeSelf();
  }
};

TEST_F(HomeTest, TwoPlayerNeedsAHundredCoins) {
  for (const int coins : {99, 100, -30}) {
    SCOPED_TRACE(coins);
    fresh();
    settings().setInt("myCoin", coins);
    UIVelora::OnlineGameCoin(*engine) = 0;
    home();
    ASSERT_TRUE(click("TwoPlayer_click"));
    EXPECT_EQ(taps(), 1);
    EXPECT_EQ(UIVelora::OnlineGameCoin(*engine), -100);
    if (coins >= 100) {
      run(0.85);
      EXPECT_TRUE(sameScreen(engine->sceneName(), "ConnectToOnline")) << engine->sceneName();
      EXPECT_EQ(settings().getInt("ConnectType", 0), 1);
      EXPECT_EQ(settings().getInt("myCoin", 0), coins) << "the fee is match-making's to take";
      // Match-making reads the fee after the home screen is gone.
      EXPECT_EQ(UIVelora::Instance.get(*engine), nullptr);
      EXPECT_EQ(UIVelora::OnlineGameCoin(*engine), -100);
    } else {
      EXPECT_TRUE(noCoinShown());
      run(3.9);
      EXPECT_TRUE(noCoinShown());
      run(0.15);
      EXPECT_FALSE(noCoinShown());
      EXPECT_TRUE(sameScreen(engine->sceneName(), "Velora"));
      EXPECT_FALSE(settings().hasKey("ConnectType"));
    }
  }
}

TEST_F(HomeTest, NoticeGoesFourSecondsAfterTheFirstOfQuickPresses) {
  settings().setInt("myCoin", 99);
  home();
  ASSERT_TRUE(click("TwoPlayer_click"));
  const double first = engine->time();
  run(2.0);
  ASSERT_TRUE(click("TwoPlayer_click"));
  while (engine->time() < first + 3.95) engine->step(kFrame);
  EXPECT_TRUE(noCoinShown());
  run(0.1);
  EXPECT_FALSE(noCoinShown()) << "the second press does not extend the notice";
}

TEST_F(HomeTest, WheelIsDueAfterADayOrAGift) {
  const struct {
    std::optional<std::string> stored;
    bool gift;
    bool shown;
    bool overwritten;
  } cases[] = {
      {std::nullopt, false, false, true},                // fresh installation
      {"0", false, false, true},                         // never turned
      {"yesterday", false, false, true},                 // not a date
      {"2026-11-31 09:00:00", false, false, true},       // a date that does not exist
      {"2026-11-30 09:01:00", false, false, false},      // 23 h 59 min ago
      {"2026-11-30 09:00:00", false, true, false},       // 24 h ago
      {"2026-11-30 09:01:00", true, true, false},        // 23 h 59 min, but a gift arrived
      {"2026-12-02 09:00:00", false, false, false},      // in the future (clock turned back)
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored.value_or("(absent)"));
    fresh();
    if (c.stored) settings().setString("Spinner", *c.stored);
    UIVelora::haveGift(*engine) = c.gift;
    UIVelora& ui = home();
    EXPECT_EQ(ui.spinnerBTN->activeSelf(), c.shown);
    const std::string now = engine->now().toString();
    EXPECT_EQ(settings().getString("Spinner"), c.overwritten ? now : *c.stored);
  }
}

TEST_F(HomeTest, WheelButtonGoesToTheWheelAtOnceAndHides) {
  settings().setString("Spinner", "2026-11-30 08:00:00");
  UIVelora& ui = home();
  ASSERT_TRUE(ui.spinnerBTN->activeSelf());
  ASSERT_TRUE(click("Spinner_click"));
  EXPECT_EQ(taps(), 0);
  EXPECT_TRUE(sameScreen(engine->sceneName(), "Spinner"));
  // Back without turning: nothing changed, and the wheel is still due.
  ASSERT_TRUE(click("GoFirstScene"));
  engine->step(kFrame);
  EXPECT_TRUE(sameScreen(engine->sceneName(), "Velora"));
  EXPECT_EQ(settings().getString("Spinner"), "2026-11-30 08:00:00");
  EXPECT_TRUE(UIVelora::Instance.get(*engine)->spinnerBTN->activeSelf());
}

TEST_F(HomeTest, TheBottomRowClosesUpWhenTheWheelButtonHides) {
  UIVelora& ui = home();   // a first start: no wheel yet
  engine->step(kFrame);
  auto xs = [this] {
    std::vector<float> out;
    for (const char* name : {"Setting", "spinnerBTN", "Profile", "OtherGames"}) {
      px::GameObject* b = engine->find(name);
      if (b) out.push_back(std::round(b->position().x * 100) / 100);
    }
    return out;
  };
  EXPECT_EQ(xs(), (std::vector<float>{2.0f, 0.0f, -2.0f}));
  ui.spinnerBTN->setActive(true);   // a gift at sign-in
  engine->step(kFrame);
  EXPECT_EQ(xs(), (std::vector<float>{2.0f, 0.67f, -0.67f, -2.0f}));
}

TEST_F(HomeTest, SettingsPanelFlagsAndSwitches) {
  UIVelora& ui = home();
  px::Animator& anim = *ui.settingPanelAnimation.get();
  px::GameObject* panel = find("SettingPanel");
  EXPECT_EQ(panel, nullptr) << "closed at start";

  ASSERT_TRUE(click("Setting_click"));
  EXPECT_TRUE(ui.showSettingPanel);
  EXPECT_TRUE(anim.getBool("SettingVeloraPanleShow"));
  EXPECT_FALSE(anim.getBool("SettingVeloraPanleClose"));
  run(0.4);

  // Turning effects off plays the tap; turning them on again is silent.
  ASSERT_TRUE(click("SoundeffectsOnOff"));
  EXPECT_EQ(taps(), 2);
  px::Image* soundImg = ui.SoundBTN->getComponent<px::Image>();
  EXPECT_FLOAT_EQ(soundImg->color.a, 100.f / 255.f);
  ASSERT_TRUE(click("SoundeffectsOnOff"));
  EXPECT_EQ(taps(), 2);
  EXPECT_FLOAT_EQ(soundImg->color.a, 1.f);

  ASSERT_TRUE(click("MusicOnOff"));
  EXPECT_FALSE(audio().musicPlaying);
  EXPECT_FLOAT_EQ(ui.musicBTN->getComponent<px::Image>()->color.a, 100.f / 255.f);

  ASSERT_TRUE(click("Setting_close"));
  EXPECT_EQ(taps(), 3) << "closing with the close button is silent";
  EXPECT_FALSE(ui.showSettingPanel);
  EXPECT_TRUE(anim.getBool("SettingVeloraPanleClose"));
  EXPECT_FALSE(anim.getBool("SettingVeloraPanleShow"));
  run(0.4);
  EXPECT_EQ(find("SettingPanel"), nullptr);

  // The switches hold on the next visit, tinted from the start.
  open("Velora");
  EXPECT_FLOAT_EQ(UIVelora::Instance.get(*engine)->musicBTN->getComponent<px::Image>()->color.a, 100.f / 255.f);
}

TEST_F(HomeTest, WalletNeverReadsBelowZeroAndFlashesOnChange) {
  settings().setInt("myCoin", -30);
  UIVelora& ui = home();
  EXPECT_EQ(ui.coinText->text, "0");
  ui.ChangeCoins(5);
  EXPECT_EQ(settings().getInt("myCoin"), 5);
  EXPECT_EQ(ui.coinText->text, "5");
  EXPECT_EQ(ui.coinText->color, MyColors::GiveMeColor("greenCoin"));
  EXPECT_FLOAT_EQ(ui.coinText->fontSize, 35);
  EXPECT_FLOAT_EQ(ui.pellix->localScale().x, 1.1f);
  run(0.3);
  EXPECT_EQ(ui.coinText->color, MyColors::GiveMeColor("blackCoin"));
  EXPECT_FLOAT_EQ(ui.coinText->fontSize, 30);
  EXPECT_FLOAT_EQ(ui.pellix->localScale().x, 1.f);
  ui.ChangeCoins(-5);
  EXPECT_EQ(settings().getInt("myCoin"), 0);
}

TEST_F(HomeTest, WaysOutOfTheHomeScreen) {
  const struct {
    const char* handler;
    const char* screen;
    int taps;
    bool fade;
  } cases[] = {{"Offline_click", "Levels", 1, true},
               {"Ligue_click", "leaderboard", 1, true},
               {"Profile_click", "Profile", 0, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.handler);
    fresh();
    home();
    ASSERT_TRUE(click(c.handler));
    EXPECT_EQ(taps(), c.taps);
    if (c.fade) {
      EXPECT_TRUE(sameScreen(engine->sceneName(), "Velora")) << "the fade comes first";
      run(0.85);
    }
    EXPECT_TRUE(sameScreen(engine->sceneName(), c.screen)) << engine->sceneName();
  }
  fresh();
  home();
  ASSERT_TRUE(click("OtherGames_click"));
  auto& system = dynamic_cast<px::RecordingSystem&>(engine->system());
  ASSERT_EQ(system.urls.size(), 1u);
  EXPECT_EQ(system.urls[0], Deployment::current().developerUrl);
  EXPECT_EQ(taps(), 1);
}

TEST_F(HomeTest, ShowsTheStoredNameAndAvatarWithoutInventingOne) {
  UIVelora& ui = home();
  EXPECT_EQ(ui.myUserName->text, "");
  EXPECT_EQ(settings().getString("username", "0"), "0");
  fresh();
  settings().setString("username", "Userabcdefg");
  settings().setInt("avatar", 19);
  UIVelora& again = home();
  EXPECT_EQ(again.myUserName->text, "Userabcdefg");
  EXPECT_EQ(again.profilePic->picture, "avatar_19");
  // Other screens draw avatars from the list after the home screen has gone.
  open("Levels");
  ASSERT_EQ(UIVelora::avatars.size(), 20u);
  EXPECT_EQ(UIVelora::avatars[19], "avatar_19");
}

// ---- Level map ------------------------------------------------------------------------------

struct MapTest : testing::MenusFixture {
  levelmanager& map(int priviuse, int max) {
    if (priviuse) settings().setInt("PriviuseLevel", priviuse);
    if (max) settings().setInt("MaxLevel", max);
    open("Levels");
    levelmanager* m = levelmanager::Instance.get(*engine);
    EXPECT_NE(m, nullptr);
    return *m;
  }
  // One letter per button: d completed, c current, l locked; checks the number text agrees.
  std::string kinds(levelmanager& m) {
    std::string out;
    px::GameObject* panel = m.levelsPanel.get();
    for (std::size_t k = 0; k < panel->childCount(); ++k) {
      px::GameObject* b = panel->child(k);
      const std::string& pic = b->getComponent<px::Image>()->picture;
      const std::string& number = b->child(0)->getComponent<px::Text>()->text;
      const int n = 25 * (m.sesion - 1) + 1 + static_cast<int>(k);
      const char kind = pic == "level_done" ? 'd' : pic == "level_current" ? 'c' : pic == "level_locked" ? 'l' : '?';
      EXPECT_EQ(number, kind == 'l' ? "" : std::to_string(n)) << "level " << n;
      out += kind;
    }
    return out;
  }
  px::Vec2 mid() const { return {270, 500}; }
};

TEST_F(MapTest, OpensOnTheSeasonOfTheLevelToPlay) {
  const struct {
    int priviuse, max, sesion;
    const char* kinds;
  } cases[] = {
      {0, 0, 1, "cllllllllllllllllllllllll"},            // fresh installation
      {30, 42, 2, "ddddcdddddddddddcllllllll"},          // 26-29, 31-41 done; 30 and 42 current
      {25, 26, 1, "ddddddddddddddddddddddddc"},          // 25 / 25 is season 1, not 2
      {5000, 5000, 200, "ddddddddddddddddddddddddc"},
      {std::numeric_limits<int>::max(), std::numeric_limits<int>::max(), 200, "ddddddddddddddddddddddddd"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.priviuse);
    fresh();
    levelmanager& m = map(c.priviuse, c.max);
    EXPECT_EQ(m.sesion, c.sesion);
    EXPECT_EQ(m.sesionText->text, "فصل " + std::to_string(c.sesion));
    EXPECT_EQ(kinds(m), c.kinds);
  }
}

// The shipped levels end at 5000: a game screen asked for a later one goes to the level map,
// which opens on the last season with its levels open to play.
TEST_F(MapTest, AStoredLevelPastTheLastOneLeadsToTheLastSeason) {
  const std::filesystem::path data =
      std::filesystem::temp_directory_path() / ("pellix_menus_past_last_" + std::to_string(::getpid()));
  std::filesystem::create_directories(data);
  db::persistentFolder = data;
  struct Restore {
    std::filesystem::path data;
    ~Restore() {
      db::persistentFolder.clear();
      std::filesystem::remove_all(data);
    }
  } restore{data};
  settings().setInt("PriviuseLevel", 5001);
  settings().setInt("MaxLevel", 5001);
  px::log::Capture log;
  open("Offline");
  EXPECT_TRUE(log.contains("Level start stopped: no level 5001"));
  run(0.9);
  ASSERT_TRUE(sameScreen(engine->sceneName(), "Levels")) << engine->sceneName();
  run(0.1);
  levelmanager* m = levelmanager::Instance.get(*engine);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->sesion, 200);
  EXPECT_EQ(kinds(*m), std::string(25, 'd'));
}

TEST_F(MapTest, ButtonsFlyInFromBelowAndRestWhereTheLayoutPutThem) {
  levelmanager& m = map(30, 42);
  px::GameObject* first = m.levelsPanel->child(0);
  EXPECT_LT(first->position().y, -7.f) << "starts below the view";
  run(1.0);
  for (std::size_t k = 0; k < 25; ++k) {
    const px::Vec3 p = m.levelsPanel->child(k)->position();
    EXPECT_NEAR(p.x, m.lvlpoints[k].x, 1e-4);
    EXPECT_NEAR(p.y, m.lvlpoints[k].y, 1e-4);
    EXPECT_NEAR(m.levelsPanel->child(k)->rotation(), 0, 1e-3);
  }
  // The next season enters from the right-hand side.
  ASSERT_TRUE(click("NextLevels"));
  EXPECT_GT(first->position().x, 4.f);
  run(1.0);
  EXPECT_NEAR(first->position().x, m.lvlpoints[0].x, 1e-4);
}

TEST_F(MapTest, SwipeOfMoreThanFiftyPixelsChangesTheSeason) {
  const struct {
    float dx;
    int sesion;
  } cases[] = {{-50, 2}, {50, 2}, {-51, 3}, {51, 1}, {-200, 3}, {0, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dx);
    fresh();
    levelmanager& m = map(30, 42);
    run(1.0);
    // Start on a level button: the drag still swipes and does not open the level.
    drag(mid(), mid() + px::Vec2{c.dx, 30});
    EXPECT_EQ(m.sesion, c.sesion);
    run(1.0);
    EXPECT_TRUE(sameScreen(engine->sceneName(), "Levels"));
  }
}

TEST_F(MapTest, ASecondSeasonChangeWithinASecondIsDropped) {
  levelmanager& m = map(30, 42);
  drag(mid(), mid() - px::Vec2{120, 0});
  drag(mid(), mid() - px::Vec2{120, 0});
  EXPECT_EQ(m.sesion, 3);
  EXPECT_FALSE(m.canSwipe);
  run(1.0);
  EXPECT_TRUE(m.canSwipe);
  drag(mid(), mid() - px::Vec2{120, 0});
  EXPECT_EQ(m.sesion, 4);
}

TEST_F(MapTest, NextSeasonButtonTapsTwiceWhenAllowedOnceWhenNot) {
  levelmanager& m = map(30, 42);
  ASSERT_TRUE(click("NextLevels"));
  EXPECT_EQ(taps(), 2);
  EXPECT_EQ(m.sesion, 3);
  ASSERT_TRUE(click("NextLevels"));
  EXPECT_EQ(taps(), 3);
  EXPECT_EQ(m.sesion, 3);
  run(1.0);
  ASSERT_TRUE(click("PriviuseLevels"));
  EXPECT_EQ(taps(), 5);
  EXPECT_EQ(m.sesion, 2);
}

TEST_F(MapTest, SeasonChangeStepsThePaletteAndTheArrowsShowOnlyWhereThereIsASeason) {
  levelmanager& m = map(0, 0);
  EXPECT_FALSE(m.previousArrow->activeInHierarchy()) << "nothing before season 1";
  EXPECT_TRUE(m.nextArrow->activeInHierarchy());
  const int counter = MyColors::counter(*engine);
  const std::string picture = m.backTexture->picture;
  // A swipe back on season 1 leaves the page, its background and its palette as they are.
  drag(mid(), mid() + px::Vec2{120, 0});
  EXPECT_EQ(m.sesion, 1);
  EXPECT_EQ(MyColors::counter(*engine), counter);
  EXPECT_EQ(m.backTexture->picture, picture);
  EXPECT_EQ(taps(), 0);
  ASSERT_TRUE(click("NextLevels"));
  EXPECT_EQ(m.sesion, 2);
  EXPECT_EQ(MyColors::counter(*engine), (counter + 1) % 11);
  EXPECT_TRUE(m.previousArrow->activeInHierarchy());

  fresh();
  levelmanager& last = map(4990, 5000);
  EXPECT_EQ(last.sesion, 200);
  EXPECT_EQ(last.sesionText->text, "فصل 200");
  EXPECT_FALSE(last.nextArrow->activeInHierarchy()) << "nothing after the last season";
  EXPECT_FALSE(click("NextLevels"));
}

TEST_F(MapTest, ALockedLevelSaysItIsLockedAnOpenLevelStartsIt) {
  levelmanager& m = map(0, 0);
  run(1.0);
  EXPECT_FALSE(m.lockedNotice->gameObject().activeInHierarchy());
  ASSERT_TRUE(click("level_click", 1));   // level 2, locked
  EXPECT_TRUE(m.lockedNotice->gameObject().activeInHierarchy());
  EXPECT_EQ(m.lockedNotice->text, levelmanager::kLockedText);
  EXPECT_EQ(taps(), 1);
  run(2.1);
  EXPECT_FALSE(m.lockedNotice->gameObject().activeInHierarchy());
  EXPECT_FALSE(settings().hasKey("PriviuseLevel"));
  EXPECT_TRUE(sameScreen(engine->sceneName(), "Levels"));

  fresh();
  map(30, 42);
  run(1.0);
  ASSERT_TRUE(click("level_click", 15));   // level 41, completed
  EXPECT_EQ(taps(), 1);
  EXPECT_EQ(settings().getInt("PriviuseLevel"), 41);
  run(0.85);
  EXPECT_TRUE(sameScreen(engine->sceneName(), "offline")) << engine->sceneName();
}

TEST_F(MapTest, TopBarShowsTheBalanceOnceWithoutAFlash) {
  const struct {
    std::optional<int> stored;
    const char* shown;
  } cases[] = {{std::nullopt, "0"}, {-30, "0"}, {0, "0"}, {1234, "1234"}, {std::numeric_limits<int>::max(), "2147483647"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    fresh();
    if (c.stored) settings().setInt("myCoin", *c.stored);
    map(0, 0);
    MainManager* bar = nullptr;
    for (px::GameObject* r : engine->roots())
      if (auto* m = r->getComponentInChildren<MainManager>()) bar = m;
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->getCoins(), std::max(0, c.stored.value_or(0)));
    px::Text& text = *bar->coinText.get();
    EXPECT_EQ(text.text, c.shown);
    const px::Color colour = text.color;
    for (int f = 0; f < 30; ++f) {
      engine->step(kFrame);
      EXPECT_EQ(text.color, colour) << "no flash";
      EXPECT_FLOAT_EQ(text.fontSize, 30);
    }
    EXPECT_EQ(settings().hasKey("myCoin"), c.stored.has_value()) << "showing stores nothing";
    // Read when the screen starts, not kept up to date: a menu screen does not change the balance.
    settings().setInt("myCoin", 7);
    run(0.5);
    EXPECT_EQ(text.text, c.shown);
  }
}

TEST_F(MapTest, BackFadesHome) {
  map(0, 0);
  ASSERT_TRUE(click("Back_click"));
  EXPECT_EQ(taps(), 1);
  run(0.85);
  EXPECT_TRUE(sameScreen(engine->sceneName(), "Velora"));
}

// ---- Daily wheel ----------------------------------------------------------------------------

struct WheelTest : testing::MenusFixture {
  FortuneWheelManager* wheel() {
    for (px::GameObject* r : engine->roots())
      if (auto* w = r->getComponent<FortuneWheelManager>()) return w;
    return nullptr;
  }
  // Turns the wheel so that it draws the sector at `index` of the angle list.
  FortuneWheelManager& turn(int index) {
    open("Spinner");
    std::uint64_t seed = 1;
    while (px::Random(seed).range(0, 12) != index) ++seed;
    engine->random().setSeed(seed);
    EXPECT_TRUE(click("TurnWheel"));
    return *wheel();
  }
};

TEST_F(WheelTest, EverySectorPaysItsPrize) {
  const struct {
    int sector;
    float end;
    int prize;
  } cases[] = {{30, -30, 200},   {60, -60, 100},   {90, -90, 50},    {120, -120, 100},
               {150, -150, 200}, {180, -180, 50},  {210, -210, 300}, {240, -240, 50},
               {270, -270, 200}, {300, -300, 100}, {330, -330, 50},  {360, 0, 100}};
  for (int i = 0; i < 12; ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.sector);
    fresh();
    settings().setInt("myCoin", 40);
    UIVelora::haveGift(*engine) = true;
    FortuneWheelManager& w = turn(i);
    EXPECT_FLOAT_EQ(w._finalAngle, -(c.sector + 1800.f));
    EXPECT_TRUE(w._isStarted);
    EXPECT_FALSE(w.TurnButton->interactable);
    run(3.9);
    EXPECT_EQ(settings().getInt("myCoin"), 40) << "nothing paid before the wheel stops";
    run(0.2);
    EXPECT_FALSE(w._isStarted);
    EXPECT_FLOAT_EQ(w._startAngle, c.end);
    EXPECT_FLOAT_EQ(w.Circle->localRotation(), w._finalAngle) << "rests exactly at the end angle";
    EXPECT_EQ(settings().getInt("myCoin"), 40 + c.prize);
    EXPECT_EQ(w.CoinsDeltaText->text, "+" + std::to_string(c.prize));
    EXPECT_EQ(settings().getString("Spinner"), engine->now().toString());
    EXPECT_FALSE(UIVelora::haveGift(*engine));
    EXPECT_EQ(std::count(audio().effects.begin(), audio().effects.end(), "coin"), 1);
    EXPECT_FALSE(w.TurnButton->interactable) << "one turn per visit";
  }
  EXPECT_EQ(FortuneWheelManager::PrizeForAngle(-45), 50);
  EXPECT_EQ(FortuneWheelManager::PrizeForAngle(-2010), 50);
}

TEST_F(WheelTest, TurnSlowsSmoothlyAndGoesHomeOnceThePrizeHasBeenRead) {
  FortuneWheelManager& w = turn(6);
  std::vector<float> angles;
  for (int f = 0; f < 230; ++f) {
    engine->step(kFrame);
    angles.push_back(w.Circle->localRotation());
  }
  // Clockwise all the way, fastest in the middle, slow at both ends.
  for (std::size_t i = 1; i < angles.size(); ++i) EXPECT_LE(angles[i], angles[i - 1] + 1e-3f);
  const float early = angles[1] - angles[0], middle = angles[120] - angles[119], late = angles[229] - angles[228];
  EXPECT_LT(middle, early);
  EXPECT_LT(middle, late);
  EXPECT_FLOAT_EQ(FortuneWheelManager::SmoothStep(0.5f), 0.5f);
  EXPECT_FLOAT_EQ(FortuneWheelManager::SmoothStep(1.3f), 1.f);
  while (w._isStarted) engine->step(kFrame);
  const double stop = engine->time();
  // The prize shows from the stop until the screen goes, at least two seconds.
  while (sameScreen(engine->sceneName(), "Spinner") && engine->time() < stop + 4) {
    EXPECT_TRUE(w.CoinsDeltaText->gameObject().activeInHierarchy()) << engine->time() - stop;
    engine->step(kFrame);
  }
  EXPECT_NEAR(engine->time() - stop, FortuneWheelManager::kPrizeSeconds, 2 * kFrame);
  EXPECT_GE(FortuneWheelManager::kPrizeSeconds, 2.0);
  EXPECT_TRUE(sameScreen(engine->sceneName(), "Velora"));
  EXPECT_FALSE(UIVelora::Instance.get(*engine)->spinnerBTN->activeSelf()) << "next wheel in 24 hours";
}

TEST_F(WheelTest, SpinningSoundTicksAtEverySectorEdgeAndSlowsWithTheWheel) {
  FortuneWheelManager& w = turn(6);   // 1800 + 210 degrees: 67 sector edges pass the pointer
  const double start = engine->time();
  std::vector<double> ticks;
  float before = w.Circle->localRotation();
  while (w._isStarted) {
    const int taps0 = taps();
    engine->step(kFrame);
    const float now = w.Circle->localRotation();
    if (taps() > taps0) {
      ticks.push_back(engine->time() - start);
      // The k-th tick sounds in the frame that carries the k-th edge, 15 + 30 (k - 1) degrees on.
      const double edge = 15 + 30.0 * static_cast<double>(ticks.size() - 1);
      EXPECT_GE(-now, edge - 1e-3) << "tick " << ticks.size();
      EXPECT_LT(-before, edge) << "tick " << ticks.size();
    }
    before = now;
  }
  ASSERT_EQ(ticks.size(), 67u);
  const auto inSecond = [&](double from) {
    return std::count_if(ticks.begin(), ticks.end(), [&](double t) { return t >= from && t < from + 1; });
  };
  EXPECT_GT(inSecond(1.5), 2 * inSecond(3.0)) << "fewer ticks per second near the end";
  EXPECT_LT(inSecond(0), inSecond(1.5)) << "and at the start, while it gathers speed";
  // Slowing down all through the second half.
  for (std::size_t k = ticks.size() / 2 + 1; k + 1 < ticks.size(); ++k) {
    EXPECT_GE(ticks[k + 1] - ticks[k], ticks[k] - ticks[k - 1] - 1.5 * kFrame) << "tick " << k;
  }
  run(2.0);
  EXPECT_EQ(taps(), 67) << "silent once the wheel rests";
  EXPECT_TRUE(audio().loops.empty());

  // The effects switch silences it as it does every effect.
  fresh();
  open("Spinner");
  SoundManager::instance.get(*engine)->SoundEffectsON = false;
  ASSERT_TRUE(click("TurnWheel"));
  run(4.2);
  EXPECT_EQ(taps(), 0);
  EXPECT_EQ(FortuneWheelManager::SectorEdgesBetween(0, -14.9f), 0);
  EXPECT_EQ(FortuneWheelManager::SectorEdgesBetween(-14.9f, -15.1f), 1);
  EXPECT_EQ(FortuneWheelManager::SectorEdgesBetween(-10, -80), 3) << "-15, -45 and -75";
  EXPECT_EQ(FortuneWheelManager::SectorEdgesBetween(-80, -10), 3) << "either way round";
}

TEST_F(WheelTest, BalanceCountsUpWithoutOvershooting) {
  for (const double frame : {kFrame, 0.07, 0.3}) {
    SCOPED_TRACE(frame);
    fresh();
    settings().setInt("myCoin", 1234);
    FortuneWheelManager& w = turn(6);
    EXPECT_EQ(w.CurrentCoinsText->text, "1234");
    while (w._isStarted) engine->step(frame);
    std::vector<int> shown;
    for (double t = 0; t < 0.8; t += frame) {
      shown.push_back(std::stoi(w.CurrentCoinsText->text));
      engine->step(frame);
    }
    for (std::size_t i = 0; i < shown.size(); ++i) {
      EXPECT_GE(shown[i], 1234);
      EXPECT_LE(shown[i], 1534);
      if (i > 0) {
        EXPECT_GE(shown[i], shown[i - 1]);
      }
    }
    EXPECT_EQ(w.CurrentCoinsText->text, "1534");
  }
}

TEST_F(WheelTest, LeavingDuringTheTurnStoresNothing) {
  settings().setInt("myCoin", 70);
  settings().setString("Spinner", "2026-11-30 08:00:00");
  turn(6);
  run(2.0);
  ASSERT_TRUE(click("GoFirstScene"));
  const int ticks = taps();
  run(3.0);
  EXPECT_TRUE(sameScreen(engine->sceneName(), "Velora"));
  EXPECT_EQ(settings().getInt("myCoin"), 70);
  EXPECT_EQ(settings().getString("Spinner"), "2026-11-30 08:00:00");
  EXPECT_TRUE(UIVelora::Instance.get(*engine)->spinnerBTN->activeSelf()) << "the wheel is still due";
  EXPECT_GT(ticks, 0);
  EXPECT_EQ(taps(), ticks) << "the spinning sound stops with the screen";
}

}  // namespace
}  // namespace pellix
