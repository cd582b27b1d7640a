#include <gtest/gtest.h>

#include <SDL.h>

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

TEST_F(InputFixture, TypedTextKeysAndQuit) {
  SDL_Event text{};
  text.type = SDL_TEXTINPUT;
  SDL_strlcpy(text.text.text, "سلام", sizeof text.text.text);
  SDL_Event back{};
  back.type = SDL_KEYDOWN;
  back.key.keysym.sym = SDLK_BACKSPACE;
  SDL_Event enter = back;
  enter.key.keysym.sym = SDLK_RETURN;
  frame({text, back, enter});
  EXPECT_EQ(engine.input().textThisFrame(), "سلام");
  EXPECT_EQ(engine.input().backspacesThisFrame(), 1);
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
