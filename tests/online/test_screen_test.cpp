// The developer test screen against the scripted server: its poll on the virtual clock, its two
// player buttons, and failed or unusable replies.
#include <algorithm>

#include "online/ui_test_game.h"
#include "online_fixture.h"

namespace pellix::testing {
namespace {

struct TestScreen : OnlineFixture {
  UITestGame& ui() { return *UITestGame::Instance.get(*engine); }
  // Presses the button bound to handler the way a tap does, through its bound action, and runs
  // the timers that the press set going (held replies stay held).
  void press(const std::string& handler) {
    for (px::GameObject* r : engine->roots()) {
      px::Button* found = nullptr;
      r->forEachActive([&](px::GameObject& g) {
        if (auto* b = g.getComponent<px::Button>(); b && b->handler == handler) found = b;
      });
      if (found) {
        found->onClick();
        engine->step(0);
        return;
      }
    }
    FAIL() << "no button " << handler;
  }
  std::vector<Request> asked() { return requestsOf("/testgame.php"); }
  std::string values() { return ui().firstValue->text + "|" + ui().secondValue->text; }
};

TEST_F(TestScreen, AsksEveryOneAndAHalfSecondsAndShowsTheTwoValuesOfTheReply) {
  answer("/testgame.php", "3|1");
  open(kTestScreen);
  settle();
  ASSERT_EQ(asked().size(), 1u) << "the first request goes at once";
  EXPECT_EQ(asked()[0].target, "/testgame.php") << "no player named";
  EXPECT_EQ(ui().subjectText->text, UITestGame::kWholeServer);
  EXPECT_EQ(values(), "3|1");
  EXPECT_EQ(ui().statusText->text, "");

  std::vector<double> at{engine->time()};
  for (int f = 0; f < 6 * 60 + 5; ++f) {
    if (f == 100) answer("/testgame.php", "4|2|extra");
    run(kFrame);
    if (asked().size() > at.size()) at.push_back(engine->time());
  }
  ASSERT_EQ(at.size(), 5u);
  for (std::size_t i = 1; i < at.size(); ++i) EXPECT_NEAR(at[i] - at[i - 1], 1.5, 1.5 * kFrame);
  EXPECT_EQ(values(), "4|2") << "the first and second pieces, updated by the poll";

  engine->loadSceneNow("Levels");
  const std::size_t sent = asked().size();
  run(4.0);
  EXPECT_EQ(asked().size(), sent) << "the poll ends with its screen";
}

TEST_F(TestScreen, EachButtonAsksForItsOwnPlayerFromThenOn) {
  answer("/testgame.php", "0|0");
  engine->loadSceneNow(kTestScreen);
  UITestGame::Instance.get(*engine)->playerName2 = "سارا_۲";   // a setting of the screen, set by its layout
  engine->step(kFrame);
  settle();
  EXPECT_EQ(ui().player1Caption->text, "player_a") << "the default name";
  EXPECT_EQ(ui().player2Caption->text, "سارا_۲");

  answer("/testgame.php", "Waiting|4");
  run(0.5);
  press("Player1_click");
  settle();
  ASSERT_EQ(asked().size(), 2u) << "asked at once";
  EXPECT_EQ(asked()[1].get("playername"), "player_a");
  EXPECT_EQ(ui().subjectText->text, "player_a");
  EXPECT_EQ(values(), "Waiting|4");
  run(1.4);
  EXPECT_EQ(asked().size(), 2u) << "the poll starts again from the press";
  run(0.2);
  ASSERT_EQ(asked().size(), 3u);
  EXPECT_EQ(asked()[2].get("playername"), "player_a");

  press("Player2_click");
  settle();
  ASSERT_EQ(asked().size(), 4u);
  EXPECT_EQ(asked()[3].get("playername"), "سارا_۲");
  EXPECT_EQ(asked()[3].count("playername"), 1u);
  EXPECT_EQ(ui().subjectText->text, "سارا_۲");
  EXPECT_EQ(sounds("Tap"), 2);
}

TEST_F(TestScreen, AReplyForAnEarlierSubjectIsNotShownUnderTheNewOne) {
  answer("/testgame.php", "7|7");
  server->hold(true);
  open(kTestScreen);
  ASSERT_TRUE(server->waitForRequests(1));
  press("Player1_click");   // holds: nothing comes back yet
  ASSERT_TRUE(server->waitForRequests(2));
  deliver(0);
  EXPECT_EQ(values(), std::string(UITestGame::kNoValue) + "|" + UITestGame::kNoValue);
  EXPECT_EQ(ui().statusText->text, UITestGame::kAskingText);
  deliver(1);
  EXPECT_EQ(values(), "7|7");
  EXPECT_EQ(ui().subjectText->text, "player_a");
  server->hold(false);
  server->releaseAll();
}

TEST_F(TestScreen, AFailedOrUnusableReplyShowsItsFailureNotTheLastValues) {
  const struct {
    const char* what;
    int httpStatus;
    const char* body;
    bool unreachable;
    const char* status;
    const char* detail;   // "" for the HTTP client's own words
  } cases[] = {
      {"server error", 500, "5|5", false, UITestGame::kFailedText, "HTTP 500"},
      {"no second value", 200, "Unknown", false, UITestGame::kUnusableText, "a reply without \"|\""},
      {"empty reply", 200, "", false, UITestGame::kUnusableText, "a reply without \"|\""},
      {"nobody listening", 200, "", true, UITestGame::kFailedText, ""},
  };
  const std::string base = OnlineUtility::of(*engine).mainURL;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    OnlineUtility::of(*engine).mainURL = base;
    answer("/testgame.php", "3|1");
    open(kTestScreen);
    settle();
    ASSERT_EQ(values(), "3|1");

    px::log::Capture log;
    answer("/testgame.php", c.body, c.httpStatus);
    if (c.unreachable) OnlineUtility::of(*engine).mainURL = "http://127.0.0.1:1/";
    run(1.6);
    EXPECT_EQ(values(), std::string(UITestGame::kNoValue) + "|" + UITestGame::kNoValue);
    EXPECT_EQ(ui().statusText->text, c.status);
    if (*c.detail) {
      EXPECT_EQ(ui().detailText->text, c.detail);
    } else {
      EXPECT_FALSE(ui().detailText->text.empty());
    }
    EXPECT_EQ(ui().statusText->color, UITestGame::kFailureColor);
    run(1.6);
    EXPECT_EQ(std::count_if(log.lines().begin(), log.lines().end(),
                            [](const std::string& l) { return l.rfind("Test screen: ", 0) == 0; }),
              1)
        << "logged once per run of failures";

    OnlineUtility::of(*engine).mainURL = base;
    answer("/testgame.php", "8|9");
    run(1.6);
    EXPECT_EQ(values(), "8|9") << "back as soon as the server answers";
    EXPECT_EQ(ui().statusText->text, "");
    EXPECT_EQ(ui().detailText->text, "");
  }
}

}  // namespace
}  // namespace pellix::testing
