#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/driver.h"
#include "platform/engine.h"
#include "platform/log.h"
#include "platform/widgets.h"
#include "puzzle/db.h"
#include "game/game_manager.h"
#include "game/game_screen.h"
#include "coins/reward_timer.h"
#include "app/screens.h"
#include "kit/sound_manager.h"
#include "kit/deployment.h"
#include "shell/desktop_share.h"
#include "shell/ui_game.h"
#include "shell/ui_game_layout.h"

namespace pellix {
namespace {

namespace fs = std::filesystem;
constexpr double kFrame = 1.0 / 60.0;

// ---- The countdown arithmetic -------------------------------------------------------------

TEST(RewardCountdown, TextReadsAsAClockOfHoursMinutesAndSeconds) {
  const struct {
    double left;
    const char* text;
  } cases[] = {{90.0, "1:30"}, {89.4, "1:29"}, {2.5, "0:02"}, {7199.5, "1:59:59"}, {21600.0, "6:00:00"},
                 {21599.9, "5:59:59"}, {3600.0, "1:00:00"}, {3599.0, "59:59"}, {59.99, "0:59"}, {-3, "0:00"}};
  for (const auto& c : cases) EXPECT_EQ(rewardCountdownText(c.left), c.text) << c.left;
}

TEST(RewardCountdown, OpensTwoSecondsEarlyAndAnythingButADateMeansNow) {
  EXPECT_TRUE(rewardClaimable(2.0));
  EXPECT_FALSE(rewardClaimable(2.001));
  const px::DateTime now = *px::DateTime::make(2024, 3, 1, 12, 0, 0);
  EXPECT_DOUBLE_EQ(rewardTimeLeft("2024-03-01 12:01:30", now), 90.0);
  EXPECT_DOUBLE_EQ(rewardTimeLeft("2024-03-01 11:00:00", now), -3600.0);
  for (const char* stored : {"", "soon", "2024-02-30 10:00:00", " 2024-03-01 12:01:30", "0"})
    EXPECT_DOUBLE_EQ(rewardTimeLeft(stored, now), 0.0) << '"' << stored << '"';
}

// ---- The game screen with its controls ----------------------------------------------------

// Writes what it is asked to capture, as the real renderer writes the last frame.
class FakeRenderer : public px::Renderer {
 public:
  void render(px::Engine&) override {}
  bool screenshot(const fs::path& file, std::string* error) override {
    files.push_back(file);
    if (fail) {
      if (error) *error = "disk full";
      return false;
    }
    std::ofstream(file, std::ios::binary) << "PNG";
    return true;
  }
  std::vector<fs::path> files;
  bool fail = false;
};

void makeFixtureDb(const fs::path& file) {
  sqlite3* conn = nullptr;
  ASSERT_EQ(sqlite3_open(file.string().c_str(), &conn), SQLITE_OK);
  // Level 1: two rows of five cells; the wheel letters decode to "abcde".
  const char* sql =
      "CREATE TABLE rt_levels (level_id INTEGER PRIMARY KEY, rowcol TEXT, tbl TEXT, characters TEXT, "
      "otherwords TEXT, otherwords_finded TEXT, hardnes INTEGER);"
      "CREATE TABLE rt_words (id INTEGER PRIMARY KEY, word TEXT);"
      "INSERT INTO rt_levels VALUES (1, '25', 'abcde1edcba2', 'a-b-cdex', '', '', 5);";
  char* err = nullptr;
  EXPECT_EQ(sqlite3_exec(conn, sql, nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "");
  sqlite3_free(err);
  sqlite3_close(conn);
}

struct GameControls : ::testing::Test {
  px::Engine engine;
  fs::path dir;
  FakeRenderer* renderer = nullptr;
  px::log::Capture logs;

  void SetUp() override {
    px::log::setStderr(false);
    dir = fs::temp_directory_path() /
          ("pellix_ui_game_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir);
    fs::create_directories(dir / "pkg");
    fs::create_directories(dir / "data");
    makeFixtureDb(dir / "pkg" / db::kName);
    db::packagedFolder = dir / "pkg";
    db::persistentFolder = dir / "data";
    engine.dataDir = dir / "data";
    engine.setStartDateTime(*px::DateTime::make(2024, 3, 1, 12, 0, 0));
    UIGame::LevelCount(engine) = 0;
    UIGame::sharedPicturesFolder = dir / "Pictures";
    registerScreens(engine);
    engine.registerScene("Offline", [](px::Engine& e) { buildGameControls(e, buildGameScreen(e)); });
  }
  void TearDown() override {
    db::packagedFolder.clear();
    db::persistentFolder.clear();
    UIGame::sharedPicturesFolder.clear();
    fs::remove_all(dir);
    px::log::setStderr(true);
  }

  void startGame() {
    engine.loadSceneNow("Offline");
    engine.step(kFrame);
  }
  void withRenderer() {
    auto r = std::make_unique<FakeRenderer>();
    renderer = r.get();
    engine.setRenderer(std::move(r));
  }

  UIGame& ui() { return *UIGame::Instance.get(engine); }
  GameManager& gm() { return *GameManager::Instance.get(engine); }
  px::Settings& settings() { return engine.settings(); }
  std::vector<std::string>& effects() { return static_cast<px::RecordingAudio&>(engine.audio()).effects; }
  px::RecordingSystem& system() { return static_cast<px::RecordingSystem&>(engine.system()); }

  // Presses the button bound to a handler, wherever it is in the screen (panels may be closed).
  void press(const std::string& handler) {
    px::Button* found = nullptr;
    std::function<void(px::GameObject&)> walk = [&](px::GameObject& g) {
      if (auto* b = g.getComponent<px::Button>(); b && b->handler == handler) found = b;
      for (px::GameObject* c : g.children()) walk(*c);
    };
    for (px::GameObject* r : engine.roots()) walk(*r);
    ASSERT_NE(found, nullptr) << "no button bound to " << handler;
    found->onClick();
  }
  static bool active(const px::ObjRef& o) { return o.get() && o->activeInHierarchy(); }
  template <class T>
  static bool active(const px::Ref<T>& w) {
    return w.get() && w->gameObject().activeInHierarchy();
  }
  int hiddenCells() {
    int n = 0;
    for (const auto& row : gm().level.myAnswer) n += static_cast<int>(std::count(row.begin(), row.end(), "1"));
    return n;
  }
};

TEST_F(GameControls, ScreenStartsWithItsControlsBound) {
  startGame();
  ASSERT_NE(UIGame::Instance.get(engine), nullptr);
  ASSERT_EQ(gm().levelStartError, "");
  EXPECT_EQ(hiddenCells(), 10);
  for (const char* h : {"Setting_click", "MusicOnOff", "SoundeffectsOnOff", "Change_click", "Help_click",
                        "NextLevel_click", "CloseLevel_click", "Back_click", "ShareLevel_click",
                        "HelpFromFriends_click", "RateUs_click", "CloseRateUsPanel_click", "ShowRewardPanel",
                        "PlayAds_click", "CloseRewardPanel_click", "CloseNewSesionPanel_click"}) {
    press(h);
  }
}

// Through the real pointer: every control is on top where it is drawn.
TEST_F(GameControls, DriverReachesTheControlsByTheirHandlerNames) {
  settings().setInt("Rated", 1);   // no rate-us panel over the screen on the fourth start
  startGame();
  std::ostringstream out;
  px::Driver driver(engine, out, [this](double dt) { engine.step(dt); });
  const struct {
    const char* handler;
    std::function<bool()> happened;
    double settle;   // as a player would wait for the panel to come up or go
  } steps[] = {
      {"Setting_click", [this] { return ui().showSettingPanel; }, 0.3},
      {"MusicOnOff", [this] { return !SoundManager::instance.get(engine)->MusicOn; }, 0},
      {"Setting_click", [this] { return !ui().showSettingPanel; }, 0.3},
      {"ShowRewardPanel", [this] { return active(ui().rewardPanel); }, 0},
      {"PlayAds_click", [this] { return ui().rewardBusy(); }, 0.3},
      {"CloseRewardPanel_click", [this] { return !ui().rewardBusy(); }, 1.1},
      {"Help_click", [this] { return active(ui().rewardPanel); }, 0},   // no coins: the reward panel
  };
  for (const auto& st : steps) {
    ASSERT_TRUE(driver.command(std::string("click ") + st.handler)) << driver.error();
    EXPECT_TRUE(st.happened()) << st.handler;
    engine.advance(st.settle);
  }
  for (const char* h : {"Back_click", "Change_click", "ShareLevel_click", "HelpFromFriends_click"}) {
    startGame();
    effects().clear();
    ASSERT_TRUE(driver.command(std::string("click ") + h)) << driver.error();
    EXPECT_EQ(effects(), std::vector<std::string>{"tap"}) << h;
  }
}

// What a test outside the process (a browser test) reads to point at controls itself.
TEST_F(GameControls, DriverDumpsWhereTheButtonsAndLettersAre) {
  settings().setInt("Rated", 1);
  startGame();
  engine.advance(2.5);   // the letters are on the wheel
  std::ostringstream out;
  px::Driver driver(engine, out, [this](double dt) { engine.step(dt); });
  ASSERT_TRUE(driver.command("dump buttons"));
  ASSERT_TRUE(driver.command("dump letters"));
  std::istringstream lines(out.str());
  std::string buttonsLine, lettersLine;
  std::getline(lines, buttonsLine);
  std::getline(lines, lettersLine);
  const auto buttons = nlohmann::json::parse(buttonsLine);
  const auto letters = nlohmann::json::parse(lettersLine);
  // Each listed centre hits its own button, as the pointer would.
  bool sawSetting = false;
  for (const auto& b : buttons) {
    const px::Vec2 at{b["at"][0].get<float>(), b["at"][1].get<float>()};
    px::GameObject* hit = engine.hitTest(at);
    ASSERT_NE(hit, nullptr) << b.dump();
    const auto* button = hit->getComponent<px::Button>();
    if (button) {
      EXPECT_EQ(button->handler, b["handler"].get<std::string>()) << b.dump();
    }
    sawSetting = sawSetting || b["handler"] == "Setting_click";
  }
  EXPECT_TRUE(sawSetting) << buttonsLine;
  ASSERT_GE(letters.size(), 3u) << lettersLine;
  for (const auto& p : letters) {
    EXPECT_GT(p[0].get<float>(), 0.f);
    EXPECT_LT(p[0].get<float>(), 540.f);
    EXPECT_GT(p[1].get<float>(), 480.f) << "the wheel is in the lower half";
    EXPECT_LT(p[1].get<float>(), 960.f);
  }
}

// While the win panel pays out, the ways off the screen only tap; while the level is not in
// play, shuffle and hint only tap. Asking friends for help works at any time.
TEST_F(GameControls, HandlersOnlyTapWhileTheirConditionFails) {
  const struct {
    const char* handler;
    bool duringPayout;   // else: after the win, payout over
  } cases[] = {{"Back_click", true},      {"CloseLevel_click", true}, {"NextLevel_click", true},
               {"ShareLevel_click", true}, {"Change_click", false},    {"Help_click", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.handler);
    withRenderer();
    startGame();
    engine.advance(1.5);   // the letters are on the wheel
    settings().setInt("myCoin", 500);
    gm().isPlaying = false;
    gm().winPanelPlaying = c.duringPayout;
    std::vector<px::Vec3> wheel;
    for (const px::ObjRef& p : gm().circlePoints) wheel.push_back(p->position());
    const auto before = gm().level.myAnswer;
    const std::uint32_t scene = engine.sceneId();
    effects().clear();

    press(c.handler);
    engine.advance(3.0);

    EXPECT_EQ(effects(), std::vector<std::string>{"tap"});
    EXPECT_EQ(engine.sceneId(), scene);
    EXPECT_FALSE(engine.sceneChangePending());
    EXPECT_TRUE(renderer->files.empty());
    EXPECT_EQ(settings().getInt("myCoin"), 500);
    EXPECT_EQ(gm().level.myAnswer, before);
    std::vector<px::Vec3> after;
    for (const px::ObjRef& p : gm().circlePoints) after.push_back(p->position());
    EXPECT_EQ(after, wheel);
    EXPECT_FALSE(active(ui().rewardPanel));
  }
}

TEST_F(GameControls, WaysOffTheScreenFadeToTheirScreens) {
  const struct {
    const char* handler;
    const char* scene;
  } cases[] = {{"Back_click", "Velora"}, {"CloseLevel_click", "Levels"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.handler);
    startGame();
    press(c.handler);
    engine.advance(0.7);
    EXPECT_EQ(engine.sceneName(), "Offline");
    engine.advance(0.2);
    EXPECT_EQ(engine.sceneName(), c.scene);
  }
}

TEST_F(GameControls, TheTopBarLeadsToTheLevelMapWhileAnOfflineLevelIsInPlay) {
  settings().setInt("Rated", 1);
  startGame();
  engine.step(kFrame);
  EXPECT_TRUE(active(ui().levelMapBTN));
  gm().isOnline = true;
  engine.step(kFrame);
  EXPECT_FALSE(active(ui().levelMapBTN)) << "an online match";
  gm().isOnline = false;
  gm().isPlaying = false;
  engine.step(kFrame);
  EXPECT_FALSE(active(ui().levelMapBTN)) << "a won level: the win panel has its own";
  gm().isPlaying = true;
  engine.step(kFrame);

  // Through the pointer, as a player presses it.
  std::ostringstream out;
  px::Driver driver(engine, out, [this](double dt) { engine.step(dt); });
  effects().clear();
  ASSERT_TRUE(driver.command("click CloseLevel_click")) << driver.error();
  EXPECT_EQ(effects(), std::vector<std::string>{"tap"});
  engine.advance(0.9);
  EXPECT_EQ(engine.sceneName(), "Levels");
}

TEST_F(GameControls, NextLevelWorksOnceThePayoutIsOver) {
  startGame();
  gm().isPlaying = false;
  gm().winPanelPlaying = false;
  const std::uint32_t scene = engine.sceneId();
  press("NextLevel_click");
  engine.advance(3.0);
  EXPECT_NE(engine.sceneId(), scene);
  EXPECT_EQ(engine.sceneName(), "Offline");
}

TEST_F(GameControls, AskingForHelpSharesDuringThePayout) {
  withRenderer();
  startGame();
  gm().isPlaying = false;
  gm().winPanelPlaying = true;
  press("HelpFromFriends_click");
  EXPECT_TRUE(renderer->files.empty()) << "captured before the frame was drawn";
  engine.step(kFrame);
  ASSERT_EQ(renderer->files.size(), 1u);
  EXPECT_EQ(renderer->files[0], dir / "data" / "cache" / "shared img.png");
  EXPECT_TRUE(fs::exists(renderer->files[0]));
  EXPECT_EQ(system().clipboard, std::string(kShareHelpText) + " " + Deployment::current().storeUrl);
  EXPECT_TRUE(logs.contains("Share result: Shared"));
}

TEST_F(GameControls, ASharedPictureIsKeptInThePicturesFolderAndTheNoticeSaysWhere) {
  withRenderer();
  startGame();
  press("ShareLevel_click");
  engine.step(kFrame);
  const fs::path first = dir / "Pictures" / "pellix-2024-03-01-120000.png";
  EXPECT_TRUE(fs::exists(first));
  EXPECT_TRUE(active(ui().notice));
  EXPECT_EQ(ui().notice->text, std::string(kPictureSavedNotice) + "\n" + "pellix-2024-03-01-120000.png");
  // A second share in the same second keeps the first picture.
  press("HelpFromFriends_click");
  engine.step(kFrame);
  EXPECT_TRUE(fs::exists(dir / "Pictures" / "pellix-2024-03-01-120000-2.png"));
  EXPECT_TRUE(fs::exists(first));
  EXPECT_EQ(ui().notice->text, std::string(kPictureSavedNotice) + "\n" + "pellix-2024-03-01-120000-2.png");
  engine.advance(UIGame::kNoticeSeconds - 0.1);
  EXPECT_TRUE(active(ui().notice)) << "the second share's notice has its own time";
  engine.advance(0.2);
  EXPECT_FALSE(active(ui().notice));

  // A pictures folder that cannot be made: the notice says so, the clipboard is left alone.
  std::ofstream(dir / "blocked") << "a file, not a folder";
  UIGame::sharedPicturesFolder = dir / "blocked" / "Pictures";
  system().clipboard = "kept";
  logs.clear();
  press("ShareLevel_click");
  engine.step(kFrame);
  EXPECT_EQ(ui().notice->text, kPictureNotSavedNotice);
  EXPECT_TRUE(active(ui().notice));
  EXPECT_EQ(system().clipboard, "kept");
  EXPECT_TRUE(logs.contains("Share result: NotShared"));
}

TEST(PicturesFolder, UserDirsNameItElseHome) {
  const fs::path home = "/home/sara";
  const struct {
    const char* userDirs;
    const char* folder;
  } cases[] = {
      {"XDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_PICTURES_DIR=\"$HOME/Pictures\"\n", "/home/sara/Pictures"},
      {"# comment\n  XDG_PICTURES_DIR=\"$HOME/تصاویر\"\r\n", "/home/sara/تصاویر"},
      {"XDG_PICTURES_DIR=\"/data/photos\"", "/data/photos"},
      {"XDG_PICTURES_DIR=\"$HOME/\"", "/home/sara"},
      {"XDG_PICTURES_DIR=\"$HOME\"", "/home/sara"},
      {"XDG_PICTURES_DIR=\"relative/path\"", "/home/sara"},
      {"XDG_PICTURES_DIR=$HOME/Pictures", "/home/sara"},   // not quoted: not the file's form
      {"XDG_PICTURES_DIR=\"$HOMEWORK/x\"", "/home/sara"},
      {"", "/home/sara"},
  };
  for (const auto& c : cases) EXPECT_EQ(picturesFolderFrom(c.userDirs, home), fs::path(c.folder)) << c.userDirs;
  EXPECT_EQ(picturesFolderFrom("XDG_PICTURES_DIR=\"$HOME/Pictures\"", ""), fs::path());
  EXPECT_EQ(picturesFolderFrom("XDG_PICTURES_DIR=\"/srv/p\"", ""), fs::path("/srv/p"));
}

TEST_F(GameControls, InvitationCarriesTheStoreSettingAndAFailedCaptureChangesNothing) {
  withRenderer();
  startGame();
  const std::string builtIn = Deployment::current().storeUrl;
  Deployment::current().storeUrl = "https://example.org/pellix";
  press("ShareLevel_click");
  engine.step(kFrame);
  EXPECT_EQ(system().clipboard, std::string(kShareInviteText) + "https://example.org/pellix");

  system().clipboard = "kept";
  renderer->fail = true;
  logs.clear();
  press("ShareLevel_click");
  engine.step(kFrame);
  EXPECT_EQ(system().clipboard, "kept");
  EXPECT_TRUE(logs.contains("Share result: NotShared"));
  EXPECT_TRUE(logs.contains("disk full"));

  engine.setRenderer(nullptr);
  logs.clear();
  press("HelpFromFriends_click");
  engine.step(kFrame);
  EXPECT_EQ(system().clipboard, "kept");
  EXPECT_TRUE(logs.contains("Share result: NotShared"));
  Deployment::current().storeUrl = builtIn;
}

TEST_F(GameControls, HintCostsAHundredAndFewerCoinsOpenTheRewardPanelSayingWhy) {
  startGame();
  settings().setInt("myCoin", 99);
  press("Help_click");
  EXPECT_EQ(hiddenCells(), 10);
  EXPECT_EQ(settings().getInt("myCoin"), 99);
  EXPECT_TRUE(active(ui().rewardPanel));
  EXPECT_TRUE(active(ui().rewardBTN));
  ASSERT_TRUE(ui().rewardWhy);
  EXPECT_TRUE(ui().rewardWhy->gameObject().activeInHierarchy());
  EXPECT_EQ(ui().rewardWhy->text, UIGame::kHintShortText);
  // Opened by its own button, the panel has nothing to explain.
  press("CloseRewardPanel_click");
  engine.advance(1.2);
  press("ShowRewardPanel");
  EXPECT_FALSE(ui().rewardWhy->gameObject().activeInHierarchy());

  settings().setInt("myCoin", 100);
  press("Help_click");
  EXPECT_EQ(hiddenCells(), 9);
  EXPECT_EQ(settings().getInt("myCoin"), 0);
}

TEST_F(GameControls, OnlineMatchAllowsThreeHints) {
  startGame();
  auto& counter = engine.createObject("counter").addComponent<px::Text>();
  ui().onlineHelpCounterTxt = &counter;
  gm().isOnline = true;
  settings().setInt("myCoin", 1000);
  std::vector<std::string> shown;
  for (int i = 0; i < 5; ++i) {
    press("Help_click");
    shown.push_back(counter.text);
  }
  EXPECT_EQ(hiddenCells(), 7);
  EXPECT_EQ(settings().getInt("myCoin"), 700);
  EXPECT_EQ(shown, (std::vector<std::string>{"2", "1", "0", "0", "0"}));
  EXPECT_EQ(ui().onlineHelpCounter, -2);
}

TEST_F(GameControls, RateUsShowsOnTheFourthStartOfARunOnly) {
  std::vector<bool> shown;
  for (int i = 0; i < 5; ++i) {
    startGame();
    shown.push_back(active(ui().rateUsPanel));
  }
  EXPECT_EQ(shown, (std::vector<bool>{false, false, false, true, false}));
  EXPECT_EQ(UIGame::LevelCount(engine), 5);
}

TEST_F(GameControls, RatingOpensTheStoreAndTheRateUsPanelNeverComesBack) {
  for (int i = 0; i < 4; ++i) startGame();
  ASSERT_TRUE(active(ui().rateUsPanel));
  press("RateUs_click");
  EXPECT_EQ(system().urls, std::vector<std::string>{Deployment::current().storeUrl});
  EXPECT_EQ(settings().getInt("Rated"), 1);
  EXPECT_TRUE(active(ui().rateUsPanel));
  press("CloseRateUsPanel_click");
  engine.advance(0.9);
  EXPECT_TRUE(active(ui().rateUsPanel));
  engine.advance(0.2);
  EXPECT_FALSE(active(ui().rateUsPanel));

  // Later runs of the app: the count starts again but "Rated" holds it off.
  UIGame::LevelCount(engine) = 0;
  for (int i = 0; i < 5; ++i) {
    startGame();
    EXPECT_FALSE(active(ui().rateUsPanel));
  }
  EXPECT_EQ(UIGame::LevelCount(engine), 0);
}

TEST_F(GameControls, RewardPanelOpensClaimableUnlessTheStoredTimeIsAhead) {
  const struct {
    const char* stored;   // nullptr: absent
    bool claimable;
  } cases[] = {{nullptr, true}, {"", true}, {"not a date", true}, {"2024-03-01 11:00:00", true},
               {"2024-03-01 12:00:02", true}, {"2024-03-01 12:01:30", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored ? c.stored : "absent");
    startGame();
    engine.setStartDateTime(*px::DateTime::make(2024, 3, 1, 12, 0, 0));
    if (c.stored) settings().setString("RewardTime", c.stored);
    else settings().deleteKey("RewardTime");
    press("ShowRewardPanel");
    EXPECT_TRUE(active(ui().rewardPanel));
    EXPECT_EQ(active(ui().rewardBTN), c.claimable);
    EXPECT_EQ(active(ui().rewardTimer), !c.claimable);
    EXPECT_FALSE(active(ui().rewardLoading));
    engine.step(kFrame);
    EXPECT_EQ(active(ui().rewardBTN), c.claimable);
    EXPECT_TRUE(logs.contains("Timespan:"));
  }
}

TEST_F(GameControls, CountdownRunsDownToTheClaimButton) {
  startGame();
  engine.setStartDateTime(*px::DateTime::make(2024, 3, 1, 12, 0, 0));
  settings().setString("RewardTime", "2024-03-01 12:01:30");
  press("ShowRewardPanel");
  engine.advance(0.5);
  EXPECT_EQ(ui().rewardTimer->text, "1:29");
  engine.advance(87.0);   // 2.5 s left
  EXPECT_EQ(ui().rewardTimer->text, "0:02");
  EXPECT_TRUE(active(ui().rewardTimer));
  engine.advance(0.6);
  EXPECT_TRUE(active(ui().rewardBTN));
  EXPECT_FALSE(active(ui().rewardTimer));
}

TEST_F(GameControls, ClaimIsBusyForASecondThenPaysAHundredAndWaitsSixHours) {
  startGame();
  engine.advance(1.0);
  settings().setInt("myCoin", 7);
  press("ShowRewardPanel");
  effects().clear();
  press("PlayAds_click");
  EXPECT_EQ(effects(), std::vector<std::string>{"tap"});
  engine.advance(0.9);
  EXPECT_TRUE(active(ui().rewardLoading));
  EXPECT_FALSE(active(ui().rewardBTN));
  EXPECT_FALSE(active(ui().rewardTimer));
  EXPECT_FALSE(settings().hasKey("RewardTime"));

  engine.advance(0.2);
  EXPECT_FALSE(active(ui().rewardLoading));
  const auto next = px::DateTime::parse(settings().getString("RewardTime"));
  ASSERT_TRUE(next.has_value());
  EXPECT_NEAR(*next - engine.now(), 6 * 3600.0, 1.0);
  engine.advance(6.0);
  EXPECT_EQ(settings().getInt("myCoin"), 107);
  EXPECT_EQ(std::count(effects().begin(), effects().end(), "coin"), 25);
  EXPECT_TRUE(active(ui().rewardTimer));
  EXPECT_EQ(ui().rewardTimer->text.substr(0, 5), "5:59:");
  EXPECT_FALSE(active(ui().rewardBTN));
}

TEST_F(GameControls, ClosingTheBusyPanelDropsTheClaimAndReopeningShowsTheButton) {
  startGame();
  press("ShowRewardPanel");
  press("PlayAds_click");
  engine.advance(0.5);
  press("CloseRewardPanel_click");
  EXPECT_FALSE(active(ui().rewardLoading));
  engine.advance(0.9);
  EXPECT_TRUE(active(ui().rewardPanel));
  engine.advance(0.2);
  EXPECT_FALSE(active(ui().rewardPanel));
  engine.advance(3.0);
  EXPECT_FALSE(settings().hasKey("RewardTime"));
  EXPECT_EQ(settings().getInt("myCoin"), 0);

  press("ShowRewardPanel");
  engine.step(kFrame);
  EXPECT_TRUE(active(ui().rewardBTN));
  EXPECT_FALSE(active(ui().rewardLoading));
}

TEST_F(GameControls, NewSeasonCloseHidesThePanel) {
  startGame();
  ui().newSesionPanel->setActive(true);
  effects().clear();
  press("CloseNewSesionPanel_click");
  EXPECT_FALSE(active(ui().newSesionPanel));
  EXPECT_EQ(effects(), std::vector<std::string>{"tap"});
}

TEST_F(GameControls, SettingsPanelOpensAndClosesAndSwitchesTint) {
  startGame();
  press("Setting_click");
  EXPECT_TRUE(ui().showSettingPanel);
  EXPECT_TRUE(ui().settingPanelAnimation->getBool("showSettingPanel"));
  EXPECT_TRUE(active(ui().musicBTN));
  press("Setting_click");
  EXPECT_FALSE(ui().showSettingPanel);
  EXPECT_TRUE(ui().settingPanelAnimation->getBool("closeSettingPanel"));
  EXPECT_FALSE(ui().settingPanelAnimation->getBool("showSettingPanel"));
  engine.advance(0.5);
  EXPECT_FALSE(active(ui().musicBTN));

  press("MusicOnOff");
  EXPECT_FALSE(SoundManager::instance.get(engine)->MusicOn);
  EXPECT_EQ(ui().musicBTN->getComponent<px::Image>()->color, switchTint(false));
  press("SoundeffectsOnOff");
  EXPECT_FALSE(SoundManager::instance.get(engine)->SoundEffectsON);
  EXPECT_EQ(ui().SoundBTN->getComponent<px::Image>()->color, switchTint(false));
  // A new game screen shows the switches as they stand.
  startGame();
  EXPECT_EQ(ui().musicBTN->getComponent<px::Image>()->color, switchTint(false));
}

}  // namespace
}  // namespace pellix
