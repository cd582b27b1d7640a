// The bonus words' button and panel on the game screen: the count and the list from what the
// level holds, kept across a restart and a replay, and the panel's ways out.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "game/bonus_words_panel.h"
#include "kit/keyboard_nav.h"
#include "kit/scroll_list.h"
#include "tests/game/game_fixture.h"

namespace pellix::testing {
namespace {

TEST(BonusWordsOfALevel, FoundInTheirOrderOnceEachAndTheRestStillToFind) {
  const struct {
    const char* what;
    std::vector<std::string> found, left;
    std::vector<std::string> listed;
    int toFind;
  } cases[] = {
      {"none found", {}, {"ab", "ba"}, {}, 2},
      // A saved list ends with its separator, and an edited one may hold a word twice.
      {"a saved list", {"ba", "", "ab", "ba", ""}, {"abc"}, {"ba", "ab"}, 1},
      {"all found", {"ab"}, {}, {"ab"}, 0},
      {"a word offered twice counts once", {}, {"ab", "ab", ""}, {}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    LevelState level;
    level.otherAnswer_finded = c.found;
    level.otherAnswer = c.left;
    const BonusWords w = bonusWords(level);
    EXPECT_EQ(w.found, c.listed);
    EXPECT_EQ(w.toFind, c.toFind);
  }
  EXPECT_EQ(bonusWordsLeftLine({{"با"}, 3}), "هنوز 3 کلمهٔ اضافه مانده");
  EXPECT_EQ(bonusWordsLeftLine({{}, 3}), "هنوز 3 کلمهٔ اضافه مانده");
  EXPECT_EQ(bonusWordsLeftLine({{"با"}, 0}), kBonusWordsAllFound);
  // A level with no bonus words at all is not "all found".
  EXPECT_EQ(bonusWordsLeftLine({{}, 0}), kBonusWordsNoneInLevel);
}

class BonusWordsScreen : public GameFixture {
 protected:
  // Grid A with three bonus words.
  static FixtureLevel level7() {
    FixtureLevel l = gridA(7);
    l.otherwords = encodeLetters("fa") + "," + encodeLetters("ce") + "," + encodeLetters("bad");
    return l;
  }
  BonusWordsPanel& panel() {
    BonusWordsPanel* p = BonusWordsPanel::Instance.get(*engine);
    EXPECT_NE(p, nullptr);
    return *p;
  }
  // The listed words as drawn: rows from the top, each right to left.
  std::vector<std::string> listed() {
    std::vector<std::pair<std::pair<float, float>, std::string>> at;
    ScrollList* l = panel().list.get();
    l->content.get()->forEachActive([&](px::GameObject& g) {
      if (g.name != "Word") return;
      const px::Vec3 p = g.position();
      at.push_back({{-p.y, -p.x}, g.getComponent<px::Text>()->text});
    });
    std::sort(at.begin(), at.end());
    std::vector<std::string> out;
    for (auto& [pos, w] : at) out.push_back(w);
    return out;
  }
  bool accepting() { return Cursor::Instance.get(*engine)->accepting(); }
  void tap(px::Vec2 world) {
    const px::Vec2 at = engine->camera().worldToScreen(world);
    engine->input().setPointer(at, true);
    engine->step(kFrame);
    engine->input().setPointer(at, false);
    engine->step(kFrame);
  }
  void restart() {
    engine->settings().settle();
    engine.reset();
    clearRegistrations();
    engine = std::make_unique<px::Engine>();
    engine->dataDir = dir / "data";
    engine->settings().load(dir / "settings.json");
    engine->registerScene("Offline", [](px::Engine& e) { buildGameScreen(e); });
    engine->registerScene("Levels", [](px::Engine&) {});
  }
};

TEST_F(BonusWordsScreen, CountAndListFollowTheFoundWordsAcrossARestartAndAReplay) {
  levels({level7()});
  engine->settings().load(dir / "settings.json");
  GameManager& gm = play(7);
  ASSERT_EQ(gm.level.otherAnswer, (std::vector<std::string>{"fa", "ce", "bad"}));
  wait(0.1);
  EXPECT_EQ(panel().countText->text, "0");

  EXPECT_EQ(gm.CheckAnswer("fa", false), kNewBonusWord);
  EXPECT_EQ(gm.CheckAnswer("acd", false), kNewGridWord);
  EXPECT_EQ(gm.CheckAnswer("bad", false), kNewBonusWord);
  EXPECT_EQ(gm.CheckAnswer("fa", false), kBonusFoundBefore);
  wait(0.1);
  EXPECT_EQ(panel().countText->text, "2");

  panel().BonusWords_click();
  EXPECT_EQ(listed(), (std::vector<std::string>{"fa", "bad"}));
  EXPECT_EQ(panel().leftText->text, "هنوز 1 کلمهٔ اضافه مانده");
  EXPECT_FALSE(px::isShown(panel().emptyText));
  EXPECT_FALSE(px::isShown(panel().moreText));
  // A word found with the panel open joins the list.
  EXPECT_EQ(gm.CheckAnswer("ce", false), kNewBonusWord);
  wait(0.1);
  EXPECT_EQ(listed(), (std::vector<std::string>{"fa", "bad", "ce"}));
  EXPECT_EQ(panel().leftText->text, kBonusWordsAllFound);

  // Restarted: the level database brings them back with the level.
  wait(2);
  restart();
  GameManager& again = play(7);
  wait(0.1);
  EXPECT_EQ(again.levelID, 7);
  EXPECT_EQ(panel().countText->text, "3");
  panel().BonusWords_click();
  EXPECT_EQ(listed(), (std::vector<std::string>{"fa", "bad", "ce"}));

  // Won and played again: still found.
  winGridA(again);
  wait(6);
  engine->settings().settle();
  play(7);
  wait(0.1);
  EXPECT_EQ(panel().countText->text, "3");
}

TEST_F(BonusWordsScreen, TheOpenPanelHoldsTheWheelAndClosesByItsButtonTheBackKeyOrOutside) {
  levels({level7()});
  // No level started (no such row, or the league screen's layout): no button.
  play(99);
  wait(0.1);
  EXPECT_FALSE(px::isShown(panel().button));
  play(7);
  wait(2.5);
  EXPECT_TRUE(px::isShown(panel().button));
  const struct {
    const char* way;
    std::function<void(BonusWordsPanel&)> close;
  } ways[] = {
      {"close button",
       [](BonusWordsPanel& p) {
         p.panel.get()->findChild("bonusWordsPanelCard")->findChild("BonusWordsClose")->getComponent<px::Button>()->onClick();
       }},
      {"back key",
       [this](BonusWordsPanel&) {
         // The panel's close is the one way back the screen offers while it is open.
         const auto backs = KeyboardNav::backButtons(*engine);
         ASSERT_EQ(backs.size(), 1u);
         EXPECT_EQ(backs[0]->name, "BonusWordsClose");
         ASSERT_TRUE(pressButton(*backs[0]));
       }},
      {"a tap outside",
       [this](BonusWordsPanel& p) {
         // A tap on the card leaves it open; one beside it, over the shuffle button, closes it.
         tap({0, 2.4f});
         EXPECT_TRUE(p.isOpen());
         EXPECT_EQ(count("tap"), 0);
         tap({-2.3f, -4.45f});
       }},
  };
  for (const auto& w : ways) {
    SCOPED_TRACE(w.way);
    ASSERT_TRUE(accepting());
    panel().BonusWords_click();
    EXPECT_TRUE(panel().isOpen());
    EXPECT_FALSE(accepting());
    EXPECT_TRUE(px::isShown(panel().emptyText));
    sounds().clear();
    w.close(panel());
    EXPECT_EQ(count("tap"), 1);
    // Going down, then gone; the wheel waits for it.
    wait(0.5);
    EXPECT_FALSE(accepting());
    wait(0.6);
    EXPECT_FALSE(panel().isOpen());
    EXPECT_TRUE(accepting());
  }
}

// Dozens of words: the rows past the list's view are hidden, a line says so, and a drag brings
// the last ones up.
TEST_F(BonusWordsScreen, ALongListIsDraggedToItsEnd) {
  FixtureLevel l = gridA(7);
  std::vector<std::string> words;
  for (char a : std::string("cdef")) {
    for (char b : std::string("cdefa")) words.push_back(std::string(1, a) + b);
  }
  for (const std::string& w : words) l.otherwords += (l.otherwords.empty() ? "" : ",") + encodeLetters(w);
  levels({l});
  GameManager& gm = play(7);
  ASSERT_EQ(gm.level.otherAnswer.size(), words.size());
  for (const std::string& w : words) ASSERT_EQ(gm.CheckAnswer(w, false), kNewBonusWord) << w;
  wait(0.1);
  EXPECT_EQ(panel().countText->text, std::to_string(words.size()));
  panel().BonusWords_click();
  engine->step(kFrame);
  const auto last = [this] { return listed().back(); };
  EXPECT_TRUE(px::isShown(panel().moreText));
  EXPECT_EQ(listed().front(), words.front());
  EXPECT_NE(last(), words.back());

  px::GameObject& view = panel().list.get()->gameObject();
  const px::Vec2 from = engine->camera().worldToScreen(view.position().xy());
  engine->input().setPointer(from, true);
  engine->step(kFrame);
  for (int i = 1; i <= 10; ++i) {
    engine->input().setPointer({from.x, from.y - 60.f * static_cast<float>(i)}, true);
    engine->step(kFrame);
  }
  engine->input().setPointer({from.x, from.y - 600.f}, false);
  engine->step(kFrame);
  EXPECT_EQ(last(), words.back());
  EXPECT_TRUE(panel().isOpen());
}

}  // namespace
}  // namespace pellix::testing
