#include <gtest/gtest.h>

#include "tests/game/game_fixture.h"

namespace pellix::testing {
namespace {

// One row "b a x . b a": grid words "ab" and "xab"; bonus word "ba". Wheel a, b, x.
class Tracing : public GameFixture {
 protected:
  void SetUp() override {
    GameFixture::SetUp();
    levels({{1, "16", "bax0ba2", encodeLetters("abx"), "ba", "", "3"}});
    gm = &play(1);
    wait(2.5);
    cursor = Cursor::Instance.get(*engine);
    line = LineManager::Instance.get(*engine);
  }

  px::Vec2 letter(int k) { return gm->btnPanel->child(static_cast<std::size_t>(k))->position().xy(); }
  void pointer(px::Vec2 world, bool held, int frames) {
    for (int i = 0; i < frames; ++i) {
      engine->input().setPointer(engine->camera().worldToScreen(world), held);
      engine->step(kFrame);
    }
  }
  void moveHeld(px::Vec2 from, px::Vec2 to) {
    for (int i = 1; i <= 6; ++i) pointer(from + (to - from) * (static_cast<float>(i) / 6.f), true, 1);
  }
  // Presses on the first letter, drags through the others, holds, and releases.
  void trace(const std::vector<int>& ks, bool release = true) {
    pointer(letter(ks[0]), true, 2);
    for (std::size_t i = 1; i < ks.size(); ++i) moveHeld(letter(ks[i - 1]), letter(ks[i]));
    pointer(letter(ks.back()), true, 2);
    if (release) pointer(letter(ks.back()), false, 1);
  }
  px::Text& word() { return *cursor->wordText.get(); }

  GameManager* gm = nullptr;
  Cursor* cursor = nullptr;
  LineManager* line = nullptr;
};

TEST_F(Tracing, GridWordShowsGreenThenClears) {
  trace({0, 1}, false);
  EXPECT_EQ(cursor->myAns, "ab");
  EXPECT_EQ(gm->btnPanel->child(0)->tag, "CharacterClicked");
  // The line runs from the first letter's centre to the finger.
  const px::Polyline& ln = *line->ln.get();
  ASSERT_GE(ln.positionCount(), 2);
  EXPECT_LT(distance(ln.getPosition(0).xy(), letter(0)), 1e-4f);
  pointer(letter(1), false, 1);
  EXPECT_EQ(ln.positionCount(), 0);
  EXPECT_EQ(gm->level.words_finded, std::vector<std::string>{"ab"});
  EXPECT_EQ(word().text, "ab");
  EXPECT_EQ(word().color, MyColors::GiveMeColor("greenWord"));
  EXPECT_EQ(word().fontSize, 60);
  EXPECT_EQ(gm->btnPanel->child(0)->tag, "Character");
  wait(0.65);
  EXPECT_EQ(word().text, "");
  EXPECT_EQ(word().fontSize, 50);
}

TEST_F(Tracing, NothingBeforeTheFirstLetterAndEachLetterOnce) {
  // A press away from the letters draws no line and submits nothing.
  pointer({0, 1.5f}, true, 3);
  EXPECT_EQ(line->ln->positionCount(), 0);
  pointer({0, 1.5f}, false, 1);
  EXPECT_EQ(word().text, "");
  // Back and forth over the same letters adds each once.
  pointer(letter(1), true, 2);
  moveHeld(letter(1), letter(0));
  moveHeld(letter(0), letter(1));
  moveHeld(letter(1), letter(0));
  EXPECT_EQ(cursor->myAns, "ba");
  pointer(letter(0), false, 1);
  EXPECT_EQ(word().color, MyColors::GiveMeColor("blueWord"));
  wait(0.7);
  trace({1, 0});
  EXPECT_EQ(word().text, "قبلا پیدا شده!");
  EXPECT_EQ(word().color, MyColors::GiveMeColor("grayword"));
  EXPECT_EQ(word().fontSize, 50);
  wait(0.75);
  EXPECT_EQ(word().text, "قبلا پیدا شده!");
  wait(0.1);
  EXPECT_EQ(word().text, "");
  trace({2, 1});
  EXPECT_EQ(word().color, MyColors::GiveMeColor("redWord"));
}

TEST_F(Tracing, LastWordWinsInGreenAndThenLettersIgnoreTheFinger) {
  trace({0, 1});
  wait(0.7);
  trace({2, 0, 1});
  EXPECT_EQ(word().color, MyColors::GiveMeColor("greenWord"));
  EXPECT_FALSE(gm->isPlaying);
  wait(0.7);
  trace({0, 1});
  EXPECT_EQ(cursor->myAns, "");
  EXPECT_EQ(word().text, "");
  EXPECT_EQ(gm->btnPanel->child(0)->tag, "Character");
}

}  // namespace
}  // namespace pellix::testing
