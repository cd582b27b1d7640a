// Tracing through the pointer queue: events that arrive between two frames still spell a word, and
// a word under way when the level is won is judged as far as it got.
#include <gtest/gtest.h>

#include <string>

#include "tests/game/game_fixture.h"

namespace pellix::testing {
namespace {

class QueuedTrace : public GameFixture {
 protected:
  static int hidden(const GameManager& gm) {
    int n = 0;
    for (const auto& row : gm.level.myAnswer) n += static_cast<int>(std::count(row.begin(), row.end(), "1"));
    return n;
  }
  // The screen point of the wheel button that shows `letter`.
  px::Vec2 letterAt(GameManager& gm, const std::string& letter) {
    for (px::GameObject* b : gm.btnPanel->children()) {
      px::GameObject* label = b->child(0);
      if (label && label->getComponent<px::Text>()->text == letter) {
        const px::Vec3 p = b->position();
        return engine->camera().worldToScreen({p.x, p.y});
      }
    }
    ADD_FAILURE() << "no button " << letter;
    return {};
  }
};

TEST_F(QueuedTrace, APressAndThreeMovesInOneFrameSpellThreeLetters) {
  levels({gridA(1)});
  GameManager& gm = play(1);
  wait(1.5);   // the letters are on the wheel
  const px::Vec2 a = letterAt(gm, "a"), c = letterAt(gm, "c"), d = letterAt(gm, "d");
  ASSERT_EQ(hidden(gm), 6);
  const px::Vec2 beyond = d + (d - c) * 0.6f;

  // All of it between two frames, as a fast drag reaches the window.
  px::Input& in = engine->input();
  in.queuePointer(a, true);
  in.queuePointer(c, true);
  in.queuePointer(d, true);
  in.queuePointer(beyond, true);
  wait(0.1);
  EXPECT_EQ(Cursor::Instance.get(*engine)->myAns, "acd");
  in.queuePointer(beyond, false);
  wait(0.1);
  EXPECT_EQ(hidden(gm), 3) << "the three cells of the grid word are open";
  EXPECT_EQ(count("tap"), 3);
}

// The kill test's traces overlapped the restore of a killed round: the restore's win cut a grid
// word to its first letters, which made a bonus word with a coin of its own.
TEST_F(QueuedTrace, AWordUnderWayWhenTheRestoreWinsIsJudgedWithTheLettersBeforeTheWin) {
  FixtureLevel level = gridA(1);
  level.otherwords = encodeLetters("ac");
  levels({level});
  engine->settings().setString("PriviuseLevelFinded", "acd|fed|ba|");
  engine->settings().setInt("PriviuseLevelFindedID", 1);
  GameManager& gm = play(1);
  wait(2.2);   // the letters are on the wheel; the restore has judged "acd"
  const px::Vec2 a = letterAt(gm, "a"), c = letterAt(gm, "c"), d = letterAt(gm, "d");
  px::Input& in = engine->input();
  in.queuePointer(a, true);
  wait(0.1);
  in.queuePointer(c, true);
  wait(0.35);   // "ba" is restored at 2.6 s and wins
  ASSERT_FALSE(gm.isPlaying);
  in.queuePointer(d, true);
  wait(0.1);
  EXPECT_EQ(Cursor::Instance.get(*engine)->myAns, "ac") << "no letter is added after the win";
  in.queuePointer(d, false);
  wait(0.1);
  EXPECT_EQ(gm.level.otherAnswer_finded, std::vector<std::string>{"ac"});
  EXPECT_EQ(count("coin"), 1);
}

}  // namespace
}  // namespace pellix::testing
