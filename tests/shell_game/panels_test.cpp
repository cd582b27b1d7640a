// The game screen's panels through a won level: one at a time, and none coming back once left.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "shell/ui_game.h"
#include "shell/ui_game_layout.h"
#include "tests/game/game_fixture.h"

namespace pellix::testing {
namespace {

class Panels : public GameFixture {
 protected:
  void SetUp() override {
    GameFixture::SetUp();
    UIGame::LevelCount(*engine) = 0;
    engine->registerScene("Offline", [](px::Engine& e) { buildGameControls(e, buildGameScreen(e)); });
    engine->registerScene("levels", [](px::Engine&) {});
    engine->settings().setInt("Rated", 1);
  }

  // The panels a player sees: shown, with their card inside the view.
  std::string seen() {
    GameManager& gm = *GameManager::Instance.get(*engine);
    std::string out;
    for (const px::ObjRef* p : {&gm.winPanel, &gm.newSesionPanel, &gm.losePanel, &gm.rewardPanel}) {
      px::GameObject* g = p->get();
      if (!g || !g->activeInHierarchy()) continue;
      px::GameObject* card = g->findChild(g->name + "Card");
      if (card && std::abs(card->position().y) > 5.f) continue;
      out += (out.empty() ? "" : "+") + g->name;
    }
    return out.empty() ? "none" : out;
  }

  void press(const std::string& handler) {
    px::Button* found = nullptr;
    std::function<void(px::GameObject&)> walk = [&](px::GameObject& g) {
      if (auto* b = g.getComponent<px::Button>(); b && b->handler == handler) found = b;
      for (px::GameObject* c : g.children()) walk(*c);
    };
    for (px::GameObject* r : engine->roots()) walk(*r);
    ASSERT_NE(found, nullptr) << handler;
    found->onClick();
  }
};

TEST_F(Panels, AWinASeasonEndAndTheNextLevelShowOnePanelAtATime) {
  const struct {
    int level;
    bool seasonEnds;
    const char* next;
  } cases[] = {{7, false, "Offline"}, {25, true, "Offline"}};
  levels({gridA(7), gridA(25)});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.level);
    engine->settings().setInt("MaxLevel", c.level);
    GameManager& gm = play(c.level);
    ASSERT_EQ(gm.levelID, c.level);
    EXPECT_EQ(seen(), "none");

    winGridA(gm);
    wait(0.6);
    EXPECT_EQ(seen(), "none");
    wait(0.2);
    EXPECT_EQ(seen(), "winPanel");
    while (gm.winPanelPlaying) {
      ASSERT_EQ(seen(), "winPanel");
      engine->step(kFrame);
    }
    wait(0.1);
    if (c.seasonEnds) {
      EXPECT_EQ(seen(), "newSesionPanel");
      wait(3);
      EXPECT_EQ(seen(), "newSesionPanel");
      // Closing it is the way on, to the next season's first level: the win panel does not come back.
      press("CloseNewSesionPanel_click");
      EXPECT_EQ(seen(), "none");
      EXPECT_EQ(engine->settings().getInt("PriviuseLevel", 0), 26);
    } else {
      EXPECT_EQ(seen(), "winPanel");
      press("NextLevel_click");
      // A second press while the board flies off plays no second exit.
      engine->step(kFrame);
      press("NextLevel_click");
    }
    const std::uint32_t scene = engine->sceneId();
    double t = 0;
    for (; engine->sceneId() == scene && t < 5; t += kFrame) {
      const std::string now = seen();
      // The card slides off in its first second; after that nothing comes back while the board leaves.
      if (t >= 0.95 || c.seasonEnds) ASSERT_EQ(now, "none") << "at " << t << " s";
      else ASSERT_TRUE(now == "winPanel" || now == "none") << now << " at " << t << " s";
      engine->step(kFrame);
    }
    EXPECT_EQ(engine->sceneName(), c.next);
    EXPECT_NEAR(t, 2.8, 0.05);
  }
}

}  // namespace
}  // namespace pellix::testing
