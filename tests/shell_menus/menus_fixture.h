#pragma once
// The game's screens on an engine with recording sound, a fixed seed and start time, a quiet
// log, and a pointer driven the way a finger would drive it.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "board/palette.h"
#include "platform/engine.h"
#include "platform/log.h"
#include "platform/widgets.h"
#include "app/screens.h"
#include "shell/ui_velora.h"

namespace pellix::testing {

constexpr double kFrame = 1.0 / 60.0;

struct MenusFixture : ::testing::Test {
  std::unique_ptr<px::Engine> engine;
  const px::DateTime start = *px::DateTime::make(2026, 12, 1, 9, 0, 0);

  void SetUp() override {
    px::log::setStderr(false);
    fresh();
  }
  // A new run of the app: new engine, statics as at start, nothing stored.
  void fresh() {
    engine.reset();   // the engine's statics (the gift, the palette's counters) go with it
    MyColors::Instance.clear();   // a registration of an earlier test's engine
    engine = std::make_unique<px::Engine>();
    engine->random().setSeed(11);
    engine->setStartDateTime(start);
    registerScreens(*engine);
  }
  void TearDown() override {
    engine.reset();
    px::log::setStderr(true);
  }

  px::RecordingAudio& audio() { return dynamic_cast<px::RecordingAudio&>(engine->audio()); }
  px::Settings& settings() { return engine->settings(); }
  void open(const std::string& screen) {
    engine->loadSceneNow(screen);
    engine->step(kFrame);
  }
  void run(double seconds) { engine->advance(seconds, kFrame); }
  int taps() const {
    int n = 0;
    for (const auto& e : dynamic_cast<px::RecordingAudio&>(engine->audio()).effects) n += e == "tap";
    return n;
  }

  px::GameObject* find(const std::string& name) { return engine->find(name); }
  std::vector<px::GameObject*> buttonsBound(const std::string& handler) {
    std::vector<px::GameObject*> out;
    for (px::GameObject* r : engine->roots()) {
      r->forEachActive([&](px::GameObject& g) {
        if (auto* b = g.getComponent<px::Button>(); b && b->handler == handler) out.push_back(&g);
      });
    }
    return out;
  }
  void pointer(px::Vec2 at, bool held) {
    engine->input().setPointer(at, held);
    engine->step(kFrame);
  }
  // A tap at the centre of the index-th active button bound to handler; false when none.
  bool click(const std::string& handler, std::size_t index = 0) {
    auto found = buttonsBound(handler);
    if (index >= found.size()) return false;
    px::Vec2 c, size;
    engine->screenRect(*found[index], c, size);
    pointer(c, false);
    pointer(c, true);
    pointer(c, false);
    return true;
  }
  // A finger drag in screen pixels, in ten moves.
  void drag(px::Vec2 from, px::Vec2 to) {
    pointer(from, false);
    pointer(from, true);
    for (int i = 1; i <= 10; ++i) pointer(from + (to - from) * (static_cast<float>(i) / 10.f), true);
    pointer(to, false);
  }
};

}  // namespace pellix::testing
