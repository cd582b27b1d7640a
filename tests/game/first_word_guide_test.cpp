// The first-time guide: on a fresh level 1 only, gone after the first word, never again.
#include <gtest/gtest.h>

#include <string>

#include "game/first_word_guide.h"
#include "tests/game/game_fixture.h"

namespace pellix::testing {
namespace {

class Guide : public GameFixture {
 protected:
  FirstWordGuide& guide() {
    auto* g = engine->find("FirstWordGuide")->getComponent<FirstWordGuide>();
    EXPECT_NE(g, nullptr);
    return *g;
  }
  bool handShown() { return guide().hand.get() && guide().hand->activeInHierarchy(); }
  // The wheel button under the hand's fingertip, as its letter; "" between letters.
  std::string letterUnderHand(GameManager& gm) {
    const px::Vec3 h = guide().hand->position();
    const px::Vec2 tip{h.x - 0.09f, h.y + 0.4f};
    for (px::GameObject* b : gm.btnPanel->children()) {
      const px::Vec3 p = b->position();
      if (px::distance(tip, {p.x, p.y}) < 0.1f) return b->child(0)->getComponent<px::Text>()->text;
    }
    return "";
  }
  // The letters the hand rests on over `seconds`, each run of frames counted once.
  std::string traced(GameManager& gm, double seconds) {
    std::string out, last;
    for (double t = 0; t < seconds; t += kFrame) {
      const std::string now = handShown() ? letterUnderHand(gm) : "";
      if (!now.empty() && now != last) out += now;
      last = now;
      engine->step(kFrame);
    }
    return out;
  }
};

TEST_F(Guide, AFreshLevelOneShowsTheHandTracingTheFirstWordUntilAWordIsFound) {
  levels({gridA(1, "fbdaec")});
  GameManager& gm = play(1);
  wait(1.0);
  EXPECT_FALSE(handShown()) << "not before the letters are on the wheel";
  wait(1.3);
  ASSERT_TRUE(guide().running());
  EXPECT_TRUE(handShown());
  EXPECT_EQ(guide().line->text, FirstWordGuide::kLine);
  EXPECT_TRUE(guide().line->gameObject().activeInHierarchy());
  // Two passes of the loop: a, c, d and again.
  EXPECT_EQ(traced(gm, 4.8).substr(0, 6), "acdacd");

  // A wrong word leaves it; while the pointer is held it steps aside.
  EXPECT_EQ(Cursor::Instance.get(*engine)->judge("xyz").result, 0);
  EXPECT_TRUE(guide().running());
  engine->input().setPointer({0, 0}, true);
  engine->step(kFrame);
  EXPECT_FALSE(handShown());
  engine->input().setPointer({0, 0}, false);
  engine->step(kFrame);
  EXPECT_TRUE(handShown());

  EXPECT_EQ(Cursor::Instance.get(*engine)->judge("ba").result, 1);
  EXPECT_FALSE(guide().running());
  wait(3);
  EXPECT_FALSE(handShown());
  EXPECT_FALSE(guide().line->gameObject().activeInHierarchy());
  EXPECT_EQ(engine->settings().getInt(FirstWordGuide::kDoneKey), 1);

  // Level 1 again, even with nothing saved: never again.
  engine->settings().setString("PriviuseLevelFinded", "");
  play(1);
  wait(4);
  EXPECT_FALSE(guide().running());
  EXPECT_FALSE(handShown());
}

TEST_F(Guide, OnlyAFreshInstallationsLevelOne) {
  const struct {
    const char* name;
    int level, maxLevel;
    bool restoredWord;
    bool shown;
  } cases[] = {{"fresh", 1, 0, false, true},
               {"another level", 2, 0, false, false},
               {"a player who won before", 1, 3, false, false},
               {"words found here in an earlier run", 1, 0, true, false}};
  levels({gridA(1, "fbdaec"), gridA(2, "fbdaec")});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    px::Settings& s = engine->settings();
    s.deleteKey(FirstWordGuide::kDoneKey);
    s.setInt("MaxLevel", c.maxLevel);
    if (c.restoredWord) {
      s.setString("PriviuseLevelFinded", "ba|");
      s.setInt("PriviuseLevelFindedID", c.level);
    } else {
      s.setString("PriviuseLevelFinded", "");
    }
    play(c.level);
    wait(2.5);
    EXPECT_EQ(guide().running(), c.shown);
    EXPECT_EQ(handShown(), c.shown);
    EXPECT_EQ(s.getInt(FirstWordGuide::kDoneKey, 0), c.restoredWord ? 1 : 0);
  }
}

TEST(GuidePath, EachLetterOfTheWordOnItsOwnButton) {
  const std::vector<std::string> wheel{"ب", "ر", "ا", "ا"};
  EXPECT_EQ(FirstWordGuide::buttonsFor(wheel, "بار"), (std::vector<int>{0, 2, 1}));
  EXPECT_EQ(FirstWordGuide::buttonsFor(wheel, "آب"), std::vector<int>{});
  EXPECT_EQ(FirstWordGuide::buttonsFor(wheel, "باا"), (std::vector<int>{0, 2, 3}));
  EXPECT_EQ(FirstWordGuide::buttonsFor(wheel, "ببا"), std::vector<int>{});
}

}  // namespace
}  // namespace pellix::testing
