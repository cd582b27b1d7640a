// Screen names, the fade between screens and the loading screen.
#include <gtest/gtest.h>

#include <string>

#include "shell/loading_page.h"
#include "app/screens.h"
#include "kit/sound_manager.h"
#include "kit/transition_page.h"
#include "shell_fixture.h"

namespace pellix {
namespace {

using testing::kFrame;
using testing::ShellFixture;

using FlowTest = ShellFixture;

px::Image* overlayImage(px::Engine& e) {
  px::GameObject* g = e.find("TransitionPage");
  return g ? g->getComponent<px::Image>() : nullptr;
}

TEST_F(FlowTest, EveryNameLoadsWhateverItsCaseWithFadeAndSound) {
  struct Case {
    const char* asked;
    const char* shown;
  };
  const Case cases[] = {{"Velora", "Velora"},   {"Levels", "Levels"},   {"levels", "Levels"},
                        {"LEVELS", "Levels"},   {"Offline", "Offline"}, {"offline", "Offline"},
                        {"ConnectToOnline", "ConnectToOnline"},         {"Online", "Online"},
                        {"leaderboard", "leaderboard"},                 {"Profile", "Profile"},
                        {"Spinner", "Spinner"}, {"Loading", "Loading"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.asked);
    engine->loadSceneNow(c.asked);
    EXPECT_EQ(engine->sceneName(), c.shown);
    ASSERT_NE(TransitionPage::instance.get(*engine), nullptr);
    EXPECT_EQ(TransitionPage::instance.get(*engine)->gameObject().sceneId(), engine->sceneId());
    EXPECT_NE(SoundManager::instance.get(*engine), nullptr);
  }
  // A name that is no screen leaves the current one in place.
  px::log::Capture log;
  const auto id = engine->sceneId();
  engine->loadSceneNow("Nowhere");
  EXPECT_EQ(engine->sceneId(), id);
  EXPECT_TRUE(log.contains("Screen not found: Nowhere"));
}

TEST_F(FlowTest, FadeTakesEightTenthsOfASecondWhateverTheDelay) {
  for (float delay : {0.f, 0.8f, 5.f, -1.f}) {
    SCOPED_TRACE(delay);
    engine->loadSceneNow("Velora");
    engine->step(kFrame);
    TransitionPage* page = TransitionPage::instance.get(*engine);
    ASSERT_NE(page, nullptr);
    const double asked = engine->time();
    page->LoadScene("levels", delay);
    // The overlay's fade-out begins at once and the old screen stays for the whole fade.
    ASSERT_TRUE(page->transitionPage);
    EXPECT_EQ(page->transitionPage->firedTriggers(), std::vector<std::string>{"end"});
    engine->advance(0.4);
    EXPECT_EQ(engine->sceneName(), "Velora");
    const float midAlpha = overlayImage(*engine)->color.a;
    EXPECT_GT(midAlpha, 0.3f);
    EXPECT_LT(midAlpha, 0.7f);
    const double switched = timeOfSwitch(asked + 2.0);
    EXPECT_GE(switched - asked, 0.8 - 1e-9);
    EXPECT_LT(switched - asked, 0.8 + kFrame + 1e-9);
    EXPECT_EQ(engine->sceneName(), "Levels");
    // The new screen's controller has taken over.
    ASSERT_NE(TransitionPage::instance.get(*engine), nullptr);
    EXPECT_NE(TransitionPage::instance.get(*engine), page);
    EXPECT_EQ(TransitionPage::instance.get(*engine)->gameObject().sceneId(), engine->sceneId());
  }
}

TEST_F(FlowTest, ScreenAfterAFadeClearsItsOverlayAndScreensLoadedAtOnceStartClear) {
  engine->loadSceneNow("Velora");
  EXPECT_EQ(overlayImage(*engine)->color.a, 0.f);
  const px::Vec2 centre{270, 480};
  px::GameObject* overlay = engine->find("TransitionPage");
  EXPECT_NE(engine->hitTest(centre), overlay);
  TransitionPage::instance.get(*engine)->LoadScene("Offline", 0.8f);
  // Taps during the fade land on the overlay, not on the screen that is going away.
  EXPECT_EQ(engine->hitTest(centre), overlay);
  timeOfSwitch(2);
  EXPECT_GT(overlayImage(*engine)->color.a, 0.9f);
  engine->advance(0.5);
  EXPECT_EQ(overlayImage(*engine)->color.a, 0.f);
  engine->loadScene("Profile");
  engine->step(kFrame);
  EXPECT_EQ(overlayImage(*engine)->color.a, 0.f);
}

TEST_F(FlowTest, LoadingScreenGoesHomeAtThreePointNineSecondsFullBarOrNot) {
  // 60 frames a second: the bar gains one step a frame and is full before the switch. Ten
  // frames a second: the bar is far from full when the switch comes, on time all the same.
  for (double frame : {kFrame, 0.1}) {
    SCOPED_TRACE(frame);
    startEngine(7);
    engine->loadSceneNow(kFirstScreen);
    const double switched = timeOfSwitch(10, frame);
    EXPECT_GE(switched, 3.9 - 1e-9);
    EXPECT_LT(switched, 3.9 + frame + 1e-9);
    EXPECT_EQ(engine->sceneName(), "Velora");
  }
}

TEST_F(FlowTest, LoadingBarFillsInOneHundredTwelveStepsToOnePointZeroZeroEight) {
  engine->loadSceneNow(kFirstScreen);
  auto* page = engine->find("LoadingPage")->getComponent<LoadingPage>();
  ASSERT_TRUE(page->loadinSlider);
  px::ProgressBar* bar = page->loadinSlider.get();
  engine->step(kFrame);
  int steps = 0;
  float last = page->progressvalue;
  while (engine->sceneName() == kFirstScreen && engine->time() < 3) {
    EXPECT_EQ(bar->value, page->progressvalue);
    if (page->progressvalue != last) ++steps;
    last = page->progressvalue;
    engine->step(kFrame);
  }
  float expected = 0;
  for (int i = 0; i < 112; ++i) expected += 0.009f;
  EXPECT_EQ(steps + 1, 112);   // the first step happens as the screen starts
  EXPECT_EQ(page->progressvalue, expected);
  EXPECT_NEAR(page->progressvalue, 1.008f, 1e-6f);

  // Waits of 0.01 s on a fast clock: never full before 1.12 s.
  startEngine(7);
  engine->loadSceneNow(kFirstScreen);
  page = engine->find("LoadingPage")->getComponent<LoadingPage>();
  engine->advance(1.11, 0.001);
  EXPECT_LT(page->progressvalue, 1.f);
  engine->advance(0.03, 0.001);
  EXPECT_GE(page->progressvalue, 1.f);
}

TEST_F(FlowTest, LoadingScreenTextsAreThereOnceItStarts) {
  engine->loadSceneNow(kFirstScreen);
  auto* page = engine->find("LoadingPage")->getComponent<LoadingPage>();
  EXPECT_EQ(page->notifTitle, "Pellix");
  EXPECT_TRUE(page->notifContent[0].empty());
  engine->step(kFrame);
  EXPECT_EQ(page->notifContent[0], "یه سر بزن ، سکه رایگان بگیر !!");
  EXPECT_EQ(page->notifContent[1], "مراحل جذاب Pellix منتظر تو هستن ، یه سر بزن !!");
  EXPECT_EQ(page->notifContent[2], "دلتنگتیم !! بیا Pellixت رو پر از سکه کن ");
}

}  // namespace
}  // namespace pellix
