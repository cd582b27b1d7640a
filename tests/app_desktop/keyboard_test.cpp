#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "kit/keyboard_nav.h"
#include "platform/driver.h"
#include "kit/text_size.h"
#include "tests/app_desktop/desktop_fixture.h"

namespace pellix::testing {
namespace {

struct Keyboard : DesktopFixture {
  KeyboardNav& nav() {
    KeyboardNav* n = KeyboardNav::Instance.get(*engine);
    EXPECT_NE(n, nullptr);
    return *n;
  }
  // The handlers Tab visits, pressing it `times` times.
  std::vector<std::string> tabs(int times, bool shift = false) {
    std::vector<std::string> seen;
    for (int i = 0; i < times; ++i) {
      key(px::Key::Tab, shift);
      seen.push_back(handlerOf(nav().focused()));
    }
    return seen;
  }
  std::vector<std::string> focusOrder() {
    std::vector<std::string> out;
    for (const px::GameObject* g : KeyboardNav::focusOrder(*engine)) out.push_back(handlerOf(g));
    return out;
  }
  // Tabs on until the button bound to handler has the focus.
  void focusOn(const std::string& handler) {
    for (int i = 0; i < 40 && handlerOf(nav().focused()) != handler; ++i) key(px::Key::Tab);
    ASSERT_EQ(handlerOf(nav().focused()), handler);
  }
  // The ring is shown and goes round the focused button.
  void expectRingAroundFocus() {
    ASSERT_TRUE(nav().ringShown());
    const px::GameObject* g = nav().focused();
    const px::GameObject* ring = nav().ring.get();
    ASSERT_TRUE(g && ring && ring->childCount() == 2);
    const auto* line = ring->child(1)->getComponent<px::Polyline>();
    ASSERT_GT(line->positionCount(), 8);
    float left = 1e9f, right = -1e9f, bottom = 1e9f, top = -1e9f;
    for (const px::Vec3& p : line->points()) {
      left = std::min(left, p.x);
      right = std::max(right, p.x);
      bottom = std::min(bottom, p.y);
      top = std::max(top, p.y);
    }
    const px::Vec3 c = g->position();
    const px::Vec3 s = g->lossyScale();
    const float hw = g->size.x * s.x / 2, hh = g->size.y * s.y / 2;
    EXPECT_LT(left, c.x - hw);
    EXPECT_GT(right, c.x + hw);
    EXPECT_LT(bottom, c.y - hh);
    EXPECT_GT(top, c.y + hh);
  }
};

TEST_F(Keyboard, TabGoesRoundTheHomeScreenRowByRowRightToLeft) {
  open("Velora", 1.0);
  EXPECT_FALSE(nav().ringShown());
  // The avatar in the top bar, the four menu buttons, the bottom row (the wheel is not due).
  const std::vector<std::string> order = {"Profile_click", "Offline_click", "Daily_click", "TwoPlayer_click", "Ligue_click",
                                          "Setting_click", "Profile_click", "OtherGames_click"};
  std::vector<std::string> round = order;
  round.push_back(order.front());
  EXPECT_EQ(tabs(static_cast<int>(round.size())), round);
  expectRingAroundFocus();
  EXPECT_EQ(tabs(2, true), (std::vector<std::string>{"OtherGames_click", "Profile_click"}));

  // Typing or the pointer puts the ring away.
  engine->input().typeText("a");
  engine->step(kFrame);
  engine->step(kFrame);
  EXPECT_FALSE(nav().ringShown());
  EXPECT_FALSE(nav().ring->activeSelf());
  EXPECT_EQ(tabs(1), std::vector<std::string>{"OtherGames_click"});

  // Enter presses the focused button: the settings panel opens, its close takes the focus order's
  // turn after the bottom row's buttons and Escape presses it.
  EXPECT_EQ(tabs(2, true), (std::vector<std::string>{"Profile_click", "Setting_click"}));
  key(px::Key::Enter);
  engine->advance(0.5, kFrame);
  const std::vector<std::string> withPanel = focusOrder();
  EXPECT_NE(std::find(withPanel.begin(), withPanel.end(), "TextSize_click"), withPanel.end());
  EXPECT_TRUE(engine->find("SettingPanel")->activeSelf());
  key(px::Key::Escape);
  engine->advance(0.5, kFrame);
  EXPECT_FALSE(engine->find("SettingPanel"));
  EXPECT_EQ(engine->sceneName(), "Velora");

  // Space presses too: the level map, where Escape goes home again.
  focusOn("Offline_click");
  key(px::Key::Space);
  engine->advance(1.0, kFrame);
  EXPECT_EQ(engine->sceneName(), "Levels");
  key(px::Key::Escape);
  engine->advance(1.0, kFrame);
  EXPECT_EQ(engine->sceneName(), "Velora");
}

TEST_F(Keyboard, TabOnTheGameScreenAndTheSettingsPanelByKeys) {
  open("Offline", 3.0);
  // The top bar right to left (the level map, settings, back), then the controls round the wheel.
  const std::vector<std::string> order = {"CloseLevel_click", "Setting_click",         "Back_click",
                                          "ShowRewardPanel",  "BonusWords_click",      "HelpFromFriends_click",
                                          "ShareLevel_click", "Help_click",            "Change_click"};
  EXPECT_EQ(tabs(static_cast<int>(order.size())), order);
  expectRingAroundFocus();

  // The settings panel by keys: its three switches come in under the settings button.
  tabs(2);
  ASSERT_EQ(handlerOf(nav().focused()), "Setting_click");
  key(px::Key::Enter);
  engine->advance(0.5, kFrame);
  // The panel dims the rest: only its switches and the button that closes it take the focus.
  EXPECT_EQ(tabs(4), (std::vector<std::string>{"MusicOnOff", "SoundeffectsOnOff", "TextSize_click", "Setting_click"}));
  tabs(3);
  EXPECT_FALSE(textsize::large(*engine));
  key(px::Key::Enter);
  EXPECT_TRUE(textsize::large(*engine));
  EXPECT_EQ(engine->settings().getInt("LargeText"), 1);
  EXPECT_FLOAT_EQ(engine->camera().textScale, textsize::kLargeScale);

  // Escape closes the panel first; then it is the back button: home, where the text stays large.
  key(px::Key::Escape);
  engine->advance(0.5, kFrame);
  EXPECT_EQ(engine->sceneName(), "Offline");
  EXPECT_FALSE(engine->find("SettingPanel"));
  key(px::Key::Escape);
  engine->advance(1.0, kFrame);
  EXPECT_EQ(engine->sceneName(), "Velora");
  EXPECT_FLOAT_EQ(engine->camera().textScale, textsize::kLargeScale);
}

TEST_F(Keyboard, AnOpenPanelDimsTheScreenAndTakesEveryPressAndTheFocus) {
  struct Case {
    const char* screen;
    const char* opener;
    const char* panel;
    const char* behind;   // a button under the panel's veil
  };
  const Case cases[] = {{"Velora", "Setting_click", "SettingPanel", "Profile_click"},
                        {"Offline", "Setting_click", "SettingPanel", "Back_click"},
                        {"Offline", "ShowRewardPanel", "rewardPanel", "Setting_click"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.screen) + " " + c.panel);
    open(c.screen, 3.0);
    const std::vector<std::string> before = focusOrder();
    ASSERT_NE(std::find(before.begin(), before.end(), c.behind), before.end());
    focusOn(c.opener);
    key(px::Key::Enter);
    engine->advance(0.6, kFrame);
    px::GameObject* panel = engine->find(c.panel);
    ASSERT_TRUE(panel && panel->activeInHierarchy());
    // Only the panel's own buttons (and the one that closes it) take the focus.
    const std::vector<std::string> order = focusOrder();
    EXPECT_EQ(std::find(order.begin(), order.end(), c.behind), order.end());
    // A press where the button behind shows lands on the veil, which is drawn dark over the screen.
    px::GameObject* hidden = nullptr;
    for (px::GameObject* r : engine->roots()) {
      r->forEachActive([&](px::GameObject& g) {
        if (auto* b = g.getComponent<px::Button>(); b && b->handler == c.behind && !hidden) hidden = &g;
      });
    }
    ASSERT_TRUE(hidden);
    px::Vec2 at, size;
    ASSERT_TRUE(engine->screenRect(*hidden, at, size));
    px::GameObject* hit = engine->hitTest(at);
    ASSERT_TRUE(hit);
    EXPECT_FALSE(hit->getComponent<px::Button>()) << hit->name;
    const auto* veil = hit->getComponent<px::Image>();
    ASSERT_TRUE(veil);
    EXPECT_GT(veil->color.a, 0.3f) << hit->name;
  }
}

TEST_F(Keyboard, TheFirstTabOnTheMapGoesToTheLevelToPlayNext) {
  engine->settings().setInt("MaxLevel", 3);
  engine->settings().setInt("PriviuseLevel", 3);
  open("Levels", 1.5);
  key(px::Key::Tab);
  const px::GameObject* first = nav().focused();
  ASSERT_TRUE(first);
  EXPECT_EQ(handlerOf(first), "level_click");
  EXPECT_EQ(first->name, "Level3");
  // Shift+Tab from nothing still starts at the end of the reading order.
  nav().clearFocus();
  key(px::Key::Tab, true);
  EXPECT_NE(nav().focused(), first);
}

TEST_F(Keyboard, AnOpenPanelKeepsTheFocusAndEscapeClosesIt) {
  open("Offline", 3.0);
  focusOn("ShowRewardPanel");
  key(px::Key::Enter);
  engine->advance(0.5, kFrame);
  // The panel's backdrop covers the screen: only the panel's own buttons take the focus.
  std::vector<std::string> order = focusOrder();
  std::sort(order.begin(), order.end());
  EXPECT_EQ(order, (std::vector<std::string>{"CloseRewardPanel_click", "PlayAds_click"}));
  EXPECT_FALSE(nav().ringShown());
  key(px::Key::Escape);
  engine->advance(1.5, kFrame);
  EXPECT_FALSE(engine->find("rewardPanel"));
  EXPECT_EQ(engine->sceneName(), "Offline");
}

TEST_F(Keyboard, EscapeInATextFieldDoesNotLeaveTheScreen) {
  open("Offline", 3.0);
  px::GameObject& field = engine->createObject("field");
  field.size = {4, 1};
  field.setPosition({0, 2, 0});
  field.addComponent<px::TextInput>();
  const px::Vec2 at = engine->camera().worldToScreen({0, 2});
  engine->input().setPointer(at, true);
  engine->step(kFrame);
  engine->input().setPointer(at, false);
  engine->step(kFrame);
  ASSERT_NE(engine->focusedInput(), nullptr);
  key(px::Key::Escape);
  engine->advance(1.0, kFrame);
  EXPECT_EQ(engine->sceneName(), "Offline");
  // Away from the field, Escape is the way back again.
  engine->input().setPointer(engine->camera().worldToScreen({0, 0.5f}), true);
  engine->step(kFrame);
  engine->input().setPointer(engine->camera().worldToScreen({0, 0.5f}), false);
  engine->step(kFrame);
  key(px::Key::Escape);
  engine->advance(1.0, kFrame);
  EXPECT_EQ(engine->sceneName(), "Velora");
}

TEST_F(Keyboard, TheDriversKeyCommandSendsTheMenuKeys) {
  open("Velora", 1.0);
  std::ostringstream out;
  px::Driver driver(*engine, out, [this](double dt) { engine->step(dt); });
  for (const char* line : {"key tab", "key tab", "key shift+tab", "key tab"}) ASSERT_TRUE(driver.command(line)) << line;
  EXPECT_EQ(handlerOf(nav().focused()), "Offline_click");
  ASSERT_TRUE(driver.command("key space"));
  ASSERT_TRUE(driver.command("wait 1"));
  EXPECT_EQ(engine->sceneName(), "Levels");
  ASSERT_TRUE(driver.command("key escape"));
  ASSERT_TRUE(driver.command("wait 1"));
  EXPECT_EQ(engine->sceneName(), "Velora");
  EXPECT_FALSE(driver.command("key f1"));
  EXPECT_NE(driver.error().find("shift+tab"), std::string::npos) << driver.error();
}

}  // namespace
}  // namespace pellix::testing
