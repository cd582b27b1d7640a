#include <gtest/gtest.h>

#include <limits>

#include "platform/engine.h"

namespace px {
namespace {

constexpr double kFrame = 1.0 / 60.0;

struct Waiter : Component {
  Routine sleep(double s) { co_await WaitSeconds{s}; }
  Routine everyFrame() {
    for (;;) co_await NextFrame{};
  }
  Routine everyFrameEnd() {
    for (;;) co_await EndOfFrame{};
  }
};

// How long a window may sleep: until the soonest timer or timed routine, not at all while
// anything moves every frame.
TEST(QuietFor, TheNextTimerOrTimedRoutineAndNothingWhileSomethingMovesEachFrame) {
  {
    Engine e;
    e.step(kFrame);
    EXPECT_EQ(e.quietFor(), std::numeric_limits<double>::infinity());
    auto& w = e.createObject("w").addComponent<Waiter>();
    e.step(kFrame);
    w.invoke("later", 3.0, [] {});
    w.startRoutine(w.sleep(1.5));
    EXPECT_NEAR(e.quietFor(), 1.5, 1e-9);
    // A routine watching each frame's end only sees what frames do: no reason to run them.
    w.startRoutine(w.everyFrameEnd());
    e.step(kFrame);
    EXPECT_NEAR(e.quietFor(), 1.5 - kFrame, 1e-9);
    e.advance(1.6);
    EXPECT_NEAR(e.quietFor(), 3.0 - 1.6 - kFrame, 1e-6);
  }
  {
    Engine e;
    auto& g = e.createObject("g");
    e.step(kFrame);
    e.tweens().move(g, {1, 0, 0}, 0.5).setDelay(2.0);   // waiting out its delay still counts
    EXPECT_EQ(e.quietFor(), 0);
    e.advance(2.6);
    EXPECT_EQ(e.quietFor(), std::numeric_limits<double>::infinity());
    auto& w = g.addComponent<Waiter>();
    e.step(kFrame);
    w.startRoutine(w.everyFrame());
    EXPECT_EQ(e.quietFor(), 0);
  }
  {
    // A component added to an inactive object waits for its start as long as that stays so.
    Engine e;
    auto& g = e.createObject("hidden");
    g.setActive(false);
    g.addComponent<Waiter>();
    e.step(kFrame);
    EXPECT_EQ(e.quietFor(), std::numeric_limits<double>::infinity());
    g.setActive(true);
    EXPECT_EQ(e.quietFor(), 0);
  }
}

}  // namespace
}  // namespace px
