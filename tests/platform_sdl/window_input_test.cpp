#include <gtest/gtest.h>

#include <SDL.h>

#include <utility>
#include <vector>

#include "platform/engine.h"
#include "platform/sdl/window.h"
#include "platform/widgets.h"

namespace px::sdl {
namespace {

SDL_Event mouse(Uint32 type, int x, int y) {
  SDL_Event e{};
  e.type = type;
  if (type == SDL_MOUSEMOTION) {
    e.motion.x = x;
    e.motion.y = y;
  } else {
    e.button.button = SDL_BUTTON_LEFT;
    e.button.x = x;
    e.button.y = y;
  }
  return e;
}

struct InputFixture : ::testing::Test {
  Engine engine;
  EventInput input{engine};
  // One frame: these events, a window of ww x wh, then the engine's step.
  void frame(std::initializer_list<SDL_Event> events, int ww = 1080, int wh = 960) {
    input.beginFrame();
    for (const SDL_Event& e : events) EXPECT_TRUE(input.handle(e));
    input.endFrame(ww, wh);
    engine.step(1.0 / 60.0);
  }
};

TEST_F(InputFixture, MouseIsTheFingerThroughTheLetterbox) {
  // A 1080x960 window shows the 540x960 view between bars of 270 pixels.
  frame({mouse(SDL_MOUSEMOTION, 540, 480)});
  EXPECT_EQ(engine.input().pointerPosition(), (Vec2{270, 480}));
  EXPECT_FALSE(engine.input().pointerHeld());
  frame({mouse(SDL_MOUSEBUTTONDOWN, 300, 100)});
  EXPECT_TRUE(engine.input().pointerDown());
  EXPECT_EQ(engine.input().pointerPosition(), (Vec2{30, 100}));
  frame({mouse(SDL_MOUSEMOTION, 100, 100)});   // on the bar: clamps to the view's edge
  EXPECT_TRUE(engine.input().pointerHeld());
  EXPECT_EQ(engine.input().pointerPosition(), (Vec2{0, 100}));
  frame({mouse(SDL_MOUSEBUTTONUP, 100, 100)});
  EXPECT_TRUE(engine.input().pointerUp());
}

TEST_F(InputFixture, QuickClickStillHoldsForOneFrameAndPressesTheButton) {
  GameObject& g = engine.createObject("button");
  g.size = {2, 1};
  int clicks = 0;
  g.addComponent<Button>().bind("Offline_click", [&] { ++clicks; });
  engine.step(1.0 / 60.0);
  frame({mouse(SDL_MOUSEBUTTONDOWN, 540, 480), mouse(SDL_MOUSEBUTTONUP, 540, 480)});
  EXPECT_TRUE(engine.input().pointerDown());
  frame({});
  EXPECT_TRUE(engine.input().pointerUp());
  EXPECT_EQ(clicks, 1);
}

TEST_F(InputFixture, EveryPointerEventOfAFrameReachesTheEngineInOrderAtItsOwnPosition) {
  // A quick drag: the press and three moves come in between two frames.
  frame({mouse(SDL_MOUSEBUTTONDOWN, 370, 700), mouse(SDL_MOUSEMOTION, 470, 600), mouse(SDL_MOUSEMOTION, 570, 700),
         mouse(SDL_MOUSEMOTION, 640, 800)});
  std::vector<Vec2> seen{engine.input().pointerPosition()};
  EXPECT_TRUE(engine.input().pointerDown());
  for (int i = 0; i < 3; ++i) {
    frame({});
    EXPECT_TRUE(engine.input().pointerHeld());
    EXPECT_FALSE(engine.input().pointerDown());
    seen.push_back(engine.input().pointerPosition());
  }
  EXPECT_EQ(seen, (std::vector<Vec2>{{100, 700}, {200, 600}, {300, 700}, {370, 800}}));
  frame({});
  EXPECT_TRUE(engine.input().pointerHeld());
  EXPECT_EQ(engine.input().pointerPosition(), (Vec2{370, 800}));
  frame({mouse(SDL_MOUSEBUTTONUP, 640, 800)});
  EXPECT_TRUE(engine.input().pointerUp());
}

TEST(PointerQueue, ShortMovesMergeButPressesReleasesAndLongStepsStay) {
  Input in;
  in.queuePointer({0, 0}, true);      // press: never merged
  in.queuePointer({5, 0}, true);
  in.queuePointer({9, 0}, true);      // 9 px from the press: merges into the move before
  in.queuePointer({40, 0}, true);     // a long step stays apart
  in.queuePointer({40, 0}, false);    // release: never merged
  in.queuePointer({90, 0}, false);    // moves while not held merge whatever their length
  in.queuePointer({300, 0}, false);
  std::vector<std::pair<Vec2, bool>> taken;
  while (in.queuedPointerEvents() > 0) {
    in.beginFrame();
    taken.emplace_back(in.pointerPosition(), in.pointerHeld());
  }
  EXPECT_EQ(taken, (std::vector<std::pair<Vec2, bool>>{
                       {{0, 0}, true}, {{9, 0}, true}, {{40, 0}, true}, {{40, 0}, false}, {{300, 0}, false}}));
  // A flood of long moves (a fast mouse for many frames) stops growing the queue.
  for (int i = 0; i < 500; ++i) in.queuePointer({static_cast<float>(i % 2) * 500, 0}, true);
  EXPECT_LE(in.queuedPointerEvents(), Input::kMaxQueuedPointer);
}

TEST_F(InputFixture, TypedTextKeysAndQuit) {
  SDL_Event text{};
  text.type = SDL_TEXTINPUT;
  SDL_strlcpy(text.text.text, "سلام", sizeof text.text.text);
  SDL_Event back{};
  back.type = SDL_KEYDOWN;
  back.key.keysym.sym = SDLK_BACKSPACE;
  SDL_Event enter = back;
  enter.key.keysym.sym = SDLK_RETURN;
  frame({back, text, back, enter});
  // In their order, each key with its place in the text: the first Backspace comes before the
  // word, the second after it (so a text input erases the last letter typed, not one before it).
  EXPECT_EQ(engine.input().textThisFrame(), "سلام");
  const auto& keys = engine.input().keysThisFrame();
  ASSERT_EQ(keys.size(), 3u);
  EXPECT_EQ(keys[0].key, Key::Backspace);
  EXPECT_EQ(keys[0].textAt, 0u);
  EXPECT_EQ(keys[1].key, Key::Backspace);
  EXPECT_EQ(keys[1].textAt, std::string("سلام").size());
  EXPECT_TRUE(engine.input().enterThisFrame());
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  EXPECT_FALSE(input.handle(quit));
}

TEST_F(InputFixture, MenuKeysInTheOrderPressedWithTheirPlaceInTheText) {
  SDL_Event esc{};
  esc.type = SDL_KEYDOWN;
  esc.key.keysym.sym = SDLK_ESCAPE;
  SDL_Event backTab = esc;
  backTab.key.keysym.sym = SDLK_TAB;
  backTab.key.keysym.mod = KMOD_LSHIFT;
  SDL_Event space = esc;
  space.key.keysym.sym = SDLK_SPACE;
  SDL_Event text{};
  text.type = SDL_TEXTINPUT;
  SDL_strlcpy(text.text.text, "ب", sizeof text.text.text);
  frame({esc, text, backTab, space});
  const auto& keys = engine.input().keysThisFrame();
  ASSERT_EQ(keys.size(), 3u);
  EXPECT_EQ(keys[0].key, Key::Escape);
  EXPECT_EQ(keys[0].textAt, 0u);
  EXPECT_EQ(keys[1].key, Key::Tab);
  EXPECT_TRUE(keys[1].shift);
  EXPECT_EQ(keys[1].textAt, std::string("ب").size());
  EXPECT_EQ(keys[2].key, Key::Space);
  EXPECT_FALSE(keys[2].shift);
}

}  // namespace
}  // namespace px::sdl
