#pragma once
// A game engine with the screens registered, the recording stand-ins for sound and
// notifications, a fixed seed and start time, and a quiet log.
#include <gtest/gtest.h>

#include <memory>

#include "platform/engine.h"
#include "platform/log.h"
#include "app/screens.h"

namespace pellix::testing {

constexpr double kFrame = 1.0 / 60.0;

struct ShellFixture : ::testing::Test {
  std::unique_ptr<px::Engine> engine;

  void SetUp() override {
    px::log::setStderr(false);
    startEngine(7);
  }
  void TearDown() override {
    engine.reset();
    px::log::setStderr(true);
  }
  void startEngine(std::uint64_t seed) {
    engine.reset();
    engine = std::make_unique<px::Engine>();
    engine->random().setSeed(seed);
    engine->setStartDateTime(*px::DateTime::make(2026, 12, 1, 9, 0, 0));
    registerScreens(*engine);
  }
  px::RecordingAudio& audio() { return dynamic_cast<px::RecordingAudio&>(engine->audio()); }
  // Steps frames until the screen changes or `limit` seconds pass; the game time of the change.
  double timeOfSwitch(double limit, double frame = kFrame) {
    const std::string from = engine->sceneName();
    const std::uint32_t id = engine->sceneId();
    while (engine->time() < limit) {
      engine->step(frame);
      if (engine->sceneId() != id) return engine->time();
    }
    ADD_FAILURE() << "still on " << from << " after " << limit << " s";
    return -1;
  }
};

}  // namespace pellix::testing
