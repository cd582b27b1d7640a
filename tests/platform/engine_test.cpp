#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/engine.h"
#include "platform/widgets.h"

namespace px {
namespace {

constexpr double kFrame = 1.0 / 60.0;

// Records what its routines and calls saw, frame by frame.
class Probe : public Component {
 public:
  std::vector<std::string> events;
  void note(const std::string& what) {
    events.push_back(what + "@" + std::to_string(engine().frameCount()));
  }
  Routine waitThen(double seconds, std::string tag) {
    note(tag + ":begin");
    co_await WaitSeconds{seconds};
    note(tag + ":end");
  }
  Routine frames(std::string tag) {
    co_await NextFrame{};
    note(tag + ":next");
    co_await EndOfFrame{};
    note(tag + ":eof");
  }
  Routine outer() {
    note("outer:begin");
    startRoutine(waitThen(1.0, "inner"));
    note("outer:after-start");
    co_await waitThen(0.5, "nested");
    note("outer:end");
  }
  Routine failing() {
    co_await NextFrame{};
    throw std::runtime_error("bad value");
  }
  Routine awaitReply(Pending<std::string> reply) {
    const std::string& v = co_await reply;
    note("reply:" + v);
  }
  void update(float) override { ++updates; }
  int updates = 0;
};

struct EngineFixture : ::testing::Test {
  Engine engine;
  Probe& probe() {
    auto& g = engine.createObject("probe");
    return g.addComponent<Probe>();
  }
};

TEST_F(EngineFixture, RoutinesResumeInTheRightFrame) {
  Probe& p = probe();
  engine.step(kFrame);  // frame 1: time 1/60
  p.startRoutine(p.waitThen(1.0, "w"));
  p.startRoutine(p.frames("f"));
  engine.advance(1.0);
  // Started in frame 1; one second later is frame 61. NextFrame resumes in frame 2, and the
  // end-of-frame wait in that same frame.
  EXPECT_EQ(p.events, (std::vector<std::string>{"w:begin@1", "f:next@2", "f:eof@2", "w:end@61"}));
}

TEST_F(EngineFixture, RoutineStartedInsideAnotherRunsToItsFirstWaitFirst) {
  Probe& p = probe();
  p.startRoutine(p.outer());
  ASSERT_GE(p.events.size(), 3u);
  EXPECT_EQ(p.events[0], "outer:begin@0");
  EXPECT_EQ(p.events[1], "inner:begin@0");
  EXPECT_EQ(p.events[2], "outer:after-start@0");
  engine.advance(1.1);
  EXPECT_EQ(p.events.back(), "inner:end@60");
  EXPECT_NE(std::find(p.events.begin(), p.events.end(), "outer:end@30"), p.events.end());
}

TEST_F(EngineFixture, RoutinesDieWithTheirObjectAndByHandle) {
  Probe& p = probe();
  Probe& q = probe();
  p.startRoutine(p.waitThen(0.5, "dies"));
  const RoutineId stopped = q.startRoutine(q.waitThen(0.5, "stopped"));
  q.startRoutine(q.waitThen(0.5, "lives"));
  engine.destroy(p.gameObject());
  q.stopRoutine(stopped);
  engine.advance(1.0);
  EXPECT_EQ(q.events, (std::vector<std::string>{"stopped:begin@0", "lives:begin@0", "lives:end@30"}));
  EXPECT_EQ(engine.scheduler().count(), 0u);
}

TEST_F(EngineFixture, AFailingRoutineEndsAtTheFailingStep) {
  Probe& p = probe();
  p.startRoutine(p.failing());
  engine.advance(0.1);
  EXPECT_EQ(engine.scheduler().count(), 0u);
}

TEST_F(EngineFixture, PendingResultResumesItsWaiterOnlyWhileTheOwnerLives) {
  Probe& p = probe();
  Pending<std::string> first, second;
  p.startRoutine(p.awaitReply(first));
  first.complete("ok");
  EXPECT_EQ(p.events.back(), "reply:ok@0");

  Probe& gone = probe();
  gone.startRoutine(gone.awaitReply(second));
  engine.destroy(gone.gameObject());
  engine.step(kFrame);
  second.complete("late");  // must not touch the destroyed routine
  EXPECT_EQ(engine.scheduler().count(), 0u);
}

TEST_F(EngineFixture, DelayedAndRepeatingCallsAndTheirCancelByName) {
  Probe& p = probe();
  std::vector<std::uint64_t> once, poll, other;
  p.invoke("hide", 1.0, [&] { once.push_back(engine.frameCount()); });
  p.invokeRepeating("poll", 0.0, 0.5, [&] { poll.push_back(engine.frameCount()); });
  p.invokeRepeating("other", 0.25, 0.25, [&] { other.push_back(engine.frameCount()); });
  engine.advance(1.05);
  p.cancelInvoke("poll");
  EXPECT_FALSE(p.isInvoking("poll"));
  EXPECT_TRUE(p.isInvoking("other"));
  engine.advance(1.0);
  EXPECT_EQ(once, (std::vector<std::uint64_t>{60}));
  EXPECT_EQ(poll, (std::vector<std::uint64_t>{1, 30, 60}));  // first at once, then every half second
  EXPECT_EQ(other.size(), 8u);
}

TEST(Easing, MatchesThePennerFormulas) {
  struct Case {
    Ease e;
    float t, want;
  };
  const Case cases[] = {
      {Ease::Linear, 0.3f, 0.3f},        {Ease::InQuad, 0.5f, 0.25f},        {Ease::OutQuad, 0.5f, 0.75f},
      {Ease::InCirc, 0.5f, 0.1339746f},  {Ease::InExpo, 0.5f, 0.03125f},     {Ease::InExpo, 0.f, 0.f},
      {Ease::InBack, 0.5f, -0.0876975f}, {Ease::OutBack, 0.5f, 1.0876975f}, {Ease::InOutBack, 0.25f, -0.0996818f},
      {Ease::InOutBack, 0.75f, 1.0996818f}, {Ease::OutBounce, 0.5f, 0.765625f}, {Ease::InOutQuad, 0.75f, 0.875f},
      {Ease::InCubic, 0.5f, 0.125f},     {Ease::OutExpo, 1.f, 1.f},          {Ease::InSine, 0.5f, 0.2928932f},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(ease(c.e, c.t), c.want, 1e-5) << static_cast<int>(c.e) << " at " << c.t;
  }
  for (int e = 0; e <= static_cast<int>(Ease::InOutBounce); ++e) {
    EXPECT_NEAR(ease(static_cast<Ease>(e), 0.f), 0.f, 1e-6) << e;
    EXPECT_NEAR(ease(static_cast<Ease>(e), 1.f), 1.f, 1e-6) << e;
  }
  EXPECT_EQ(easeFromName("InOutBack"), Ease::InOutBack);
  EXPECT_FALSE(easeFromName("inoutback"));
}

TEST_F(EngineFixture, YoyoLoopsAtTheirBoundaries) {
  auto& g = engine.createObject("spinner");
  bool done = false;
  engine.tweens().rotate(g, 180, 0.5).setEase(Ease::Linear).setLoops(2, true).onComplete([&] { done = true; });
  struct Row {
    int frame;
    float angle;
    bool done;
  };
  // Created in frame 0, so the tween moves from frame 1 on: 30 frames out, 30 back.
  const Row rows[] = {{1, 6, false}, {15, 90, false}, {30, 180, false}, {31, 174, false}, {59, 6, false}, {60, 0, true}};
  int frame = 0;
  for (const Row& r : rows) {
    while (frame < r.frame) {
      engine.step(kFrame);
      ++frame;
    }
    EXPECT_NEAR(g.localRotation(), r.angle, 0.01) << "frame " << r.frame;
    EXPECT_EQ(done, r.done) << "frame " << r.frame;
  }
}

TEST_F(EngineFixture, TweensMoveAfterTheirDelayAndDieWithTheirObject) {
  auto& coin = engine.createObject("coin");
  auto& other = engine.createObject("other");
  bool paid = false;
  engine.tweens().move(coin, {1, 2, 0}, 0.8).setDelay(1.0).setEase(Ease::InCirc).onComplete([&] { paid = true; });
  engine.tweens().scale(other, {2, 2, 1}, 0.5).setEase(Ease::Linear);
  engine.advance(1.0);
  EXPECT_EQ(coin.position(), (Vec3{0, 0, 0}));
  EXPECT_NEAR(other.localScale().x, 2.f, 1e-5);
  engine.advance(0.4);
  EXPECT_GT(coin.position().x, 0.f);
  engine.destroy(coin);
  engine.advance(1.0);
  EXPECT_FALSE(paid);
  EXPECT_EQ(engine.tweens().count(), 0u);
}

TEST_F(EngineFixture, ObjectsHierarchyClonesAndLookups) {
  auto& root = engine.createObject("panel");
  Prefab circle{"Circle_5", [](GameObject& r) {
                  for (int i = 1; i < 5; ++i) {
                    auto& pt = r.engine().createObject("p" + std::to_string(i), &r);
                    pt.setLocalPosition({static_cast<float>(i), 0, 0});
                  }
                }};
  GameObject& clone = engine.instantiate(circle, &root, {2, 3, 0});
  EXPECT_EQ(clone.name, "Circle_5(Clone)");
  EXPECT_EQ(engine.find("Circle_5(Clone)"), &clone);
  clone.child(2)->setActive(false);
  std::vector<std::string> names;
  for (GameObject* g : clone.activeDescendants()) names.push_back(g->name);
  EXPECT_EQ(names, (std::vector<std::string>{"Circle_5(Clone)", "p1", "p2", "p4"}));
  EXPECT_EQ(engine.find("p3"), nullptr);
  EXPECT_EQ(clone.child(0)->position(), (Vec3{3, 3, 0}));

  root.setLocalScale({2, 2, 1});
  clone.child(0)->setPosition({0, 0, 0});
  EXPECT_NEAR(clone.child(0)->position().x, 0.f, 1e-5);

  const ObjectKey k = clone.child(0)->key();
  engine.destroy(clone);
  EXPECT_TRUE(engine.alive(k));   // until the end of the frame
  engine.step(kFrame);
  EXPECT_FALSE(engine.alive(k));
  EXPECT_EQ(root.childCount(), 0u);
}

struct Controller : Component {
  static Registration<Controller> Instance;
  int id = 0;
  explicit Controller(int i) : id(i) {}
  void awake() override { Instance.offer(this); }
};
Registration<Controller> Controller::Instance;

TEST_F(EngineFixture, ScreensReplaceEverythingAndTheInstanceRuleSeesStaleRegistrations) {
  int built = 0;
  std::vector<int> calls;
  engine.registerScene("Levels", [&](Engine& e) {
    ++built;
    auto& g = e.createObject("controller");
    g.addComponent<Controller>(built);
    auto& second = e.createObject("second");
    second.addComponent<Controller>(100 + built);  // a live one is registered: left alone
    auto& p = g.addComponent<Probe>();
    p.startRoutine(p.waitThen(5, "old"));
    p.invokeRepeating("tick", 0, 1, [&calls, built] { calls.push_back(built); });
  });
  auto& keeper = engine.createObject("SoundManager");
  engine.dontDestroyOnLoad(keeper);

  engine.loadSceneNow("levels");
  EXPECT_EQ(engine.sceneName(), "Levels");
  ASSERT_TRUE(Controller::Instance.get(engine));
  EXPECT_EQ(Controller::Instance.get(engine)->id, 1);
  engine.advance(0.5);
  engine.loadScene("LEVELS");
  EXPECT_EQ(Controller::Instance.get(engine)->id, 1);   // the change happens at the end of the frame
  engine.step(kFrame);
  ASSERT_TRUE(Controller::Instance.get(engine));
  EXPECT_EQ(Controller::Instance.get(engine)->id, 2);   // the stale registration was replaced
  engine.advance(2.0);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), 1), 1);  // the old screen's calls ended
  EXPECT_EQ(engine.scheduler().count(), 1u);                // only the new screen's routine
  EXPECT_EQ(engine.find("SoundManager"), &keeper);

  engine.registerScene("Empty", [](Engine&) {});
  engine.loadSceneNow("Empty");
  EXPECT_FALSE(Controller::Instance.get(engine));
  Controller::Instance.clear();
}

struct ContactProbe : Component {
  std::vector<std::string> touched;
  void onTriggerEnter(GameObject& other) override { touched.push_back(other.name); }
};

TEST_F(EngineFixture, BeginContactIsReportedOncePerTouch) {
  auto& cursor = engine.createObject("cursor");
  cursor.addComponent<TriggerArea>().radius = 0.1f;
  auto& probe = cursor.addComponent<ContactProbe>();
  auto& letter = engine.createObject("letterBTN");
  letter.setPosition({1, 0, 0});
  letter.addComponent<TriggerArea>().radius = 0.3f;
  engine.advance(0.1);
  cursor.setPosition({0.9f, 0, 0});
  engine.advance(0.1);
  cursor.setPosition({1.1f, 0, 0});
  engine.advance(0.1);
  cursor.setPosition({5, 0, 0});
  engine.advance(0.1);
  cursor.setPosition({1, 0, 0});
  engine.advance(0.1);
  EXPECT_EQ(probe.touched, (std::vector<std::string>{"letterBTN", "letterBTN"}));
}

TEST_F(EngineFixture, ClicksGoToTheTopmostTargetAndDragsReportPressAndCurrent) {
  int clicks = 0;
  auto& btn = engine.createObject("Offline");
  btn.size = {2, 1};
  btn.addComponent<Image>();
  btn.addComponent<Button>().bind("Offline_click", [&] { ++clicks; });
  auto click = [&](Vec2 at) {
    engine.input().setPointer(at, true);
    engine.step(kFrame);
    engine.input().setPointer(at, false);
    engine.step(kFrame);
  };
  Vec2 centre, size;
  ASSERT_TRUE(engine.screenRect(btn, centre, size));
  EXPECT_EQ(centre, (Vec2{270, 480}));
  click(centre);
  EXPECT_EQ(clicks, 1);
  click({centre.x + size.x, centre.y});   // beside it
  EXPECT_EQ(clicks, 1);

  auto& panel = engine.createObject("panel");   // drawn later, so on top
  panel.size = {10, 10};
  panel.addComponent<Image>().raycastTarget = true;
  click(centre);
  EXPECT_EQ(clicks, 1);
  panel.setActive(false);
  btn.getComponent<Button>()->interactable = false;
  click(centre);
  EXPECT_EQ(clicks, 1);

  auto& area = engine.createObject("swipe");
  area.size = {20, 20};
  Vec2 press{}, end{};
  area.addComponent<DragArea>().onEndDrag = [&](Vec2 p, Vec2 c) {
    press = p;
    end = c;
  };
  engine.input().setPointer({300, 100}, true);
  engine.step(kFrame);
  engine.input().setPointer({240, 110}, true);
  engine.step(kFrame);
  engine.input().setPointer({240, 110}, false);
  engine.step(kFrame);
  EXPECT_EQ(press, (Vec2{300, 100}));
  EXPECT_EQ(end, (Vec2{240, 110}));
}

TEST_F(EngineFixture, TypedTextGoesToTheFocusedInput) {
  auto& field = engine.createObject("name");
  field.size = {4, 1};
  auto& in = field.addComponent<TextInput>();
  int changes = 0;
  in.bindChange("inputChange", [&] { ++changes; });
  in.maxUnits = 6;
  engine.input().setPointer({270, 480}, true);
  engine.step(kFrame);
  engine.input().setPointer({270, 480}, false);
  engine.input().typeText("سلام");
  engine.step(kFrame);
  engine.input().pressKey(Key::Backspace);
  engine.input().typeText("abcdef");
  engine.step(kFrame);
  EXPECT_EQ(in.text, "سلاabc");
  EXPECT_EQ(changes, 3);
}

// Keys of one frame keep their order: a slow frame must not bring an erased letter back.
TEST_F(EngineFixture, BackspaceAfterTextOfTheSameFrameErasesThatText) {
  auto& field = engine.createObject("name");
  field.size = {4, 1};
  auto& in = field.addComponent<TextInput>();
  engine.input().setPointer({270, 480}, true);
  engine.step(kFrame);
  engine.input().setPointer({270, 480}, false);
  engine.input().typeText("سلام");
  engine.step(kFrame);
  engine.input().pressKey(Key::Backspace);   // erases from the input
  engine.input().typeText("ab");
  engine.input().pressKey(Key::Backspace);   // erases the "b" just typed
  engine.input().typeText("پ");
  engine.input().pressKey(Key::Backspace);   // a two-byte letter goes whole
  engine.step(kFrame);
  EXPECT_EQ(in.text, "سلاa");
}

// Enter on a field with a send action sends what was typed before it in the frame, once, and is
// taken; on a field without one it is left to the menus. A send that hides the field leaves the
// rest of the frame's text to nothing.
TEST_F(EngineFixture, EnterOnAFocusedFieldSendsItsTextOnce) {
  auto& field = engine.createObject("chat");
  field.size = {4, 1};
  auto& in = field.addComponent<TextInput>();
  engine.input().setPointer({270, 480}, true);
  engine.step(kFrame);
  engine.input().setPointer({270, 480}, false);
  engine.step(kFrame);

  engine.input().typeText("ab");
  engine.input().pressKey(Key::Enter);
  engine.step(kFrame);
  ASSERT_EQ(engine.input().keysThisFrame().size(), 1u);
  EXPECT_FALSE(engine.input().keysThisFrame()[0].taken) << "a field that sends nothing leaves Enter alone";

  std::vector<std::string> sent;
  in.onSubmit = [&] {
    sent.push_back(in.text);
    in.setText("", false);
    field.setActive(false);
  };
  engine.input().typeText("c");
  engine.input().pressKey(Key::Enter);
  engine.input().typeText("d");
  engine.input().pressKey(Key::Enter);
  engine.step(kFrame);
  EXPECT_EQ(sent, std::vector<std::string>{"abc"});
  EXPECT_TRUE(engine.input().keysThisFrame()[0].taken);
  EXPECT_FALSE(engine.input().keysThisFrame()[1].taken) << "the hidden field has the keyboard no more";
  EXPECT_TRUE(engine.input().textTaken());
  EXPECT_EQ(in.text, "");
  engine.input().pressKey(Key::Enter);
  engine.step(kFrame);
  EXPECT_EQ(sent.size(), 1u);
  EXPECT_FALSE(engine.input().textTaken());
}

}  // namespace
}  // namespace px

namespace px {
namespace {

// A scripted run at fixed 1/60 s steps must end in the same state every time.
class Wanderer : public Component {
 public:
  Routine walk() {
    while (true) {
      Engine& e = engine();
      const Vec3 to{static_cast<float>(e.random().range(-200, 200)) / 100.f,
                    static_cast<float>(e.random().range(-400, 400)) / 100.f, 0};
      e.tweens().move(gameObject(), to, 0.3).setEase(Ease::InOutBack);
      co_await WaitSeconds{0.05 * (1 + e.random().range(0, 6))};
    }
  }
};

std::uint64_t scriptedRun(std::uint64_t seed) {
  Engine engine;
  engine.random().setSeed(seed);
  for (int i = 0; i < 20; ++i) {
    auto& w = engine.createObject("w" + std::to_string(i)).addComponent<Wanderer>();
    w.startRoutine(w.walk());
  }
  engine.advance(10.0);
  std::uint64_t h = 1469598103934665603ull;
  for (GameObject* r : engine.roots()) {
    const Vec3 p = r->position();
    for (float f : {p.x, p.y}) {
      std::uint32_t bits;
      std::memcpy(&bits, &f, sizeof bits);
      h = (h ^ bits) * 1099511628211ull;
    }
  }
  return h;
}

TEST(Determinism, SameSeedSameEndState) {
  EXPECT_EQ(scriptedRun(42), scriptedRun(42));
  EXPECT_NE(scriptedRun(42), scriptedRun(43));
}

}  // namespace
}  // namespace px
