#pragma once
// Every screen of the game on one engine, with the shipped level database copied into a fresh
// data folder, a player who has an invented name and some coins, and keys pressed frame by frame.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/screens.h"
#include "board/palette.h"
#include "platform/engine.h"
#include "platform/log.h"
#include "platform/widgets.h"
#include "puzzle/db.h"
#include "shell/ui_game.h"
#include "shell/ui_velora.h"
#include "tests/support/test_dir.h"

namespace pellix::testing {

constexpr double kFrame = 1.0 / 60.0;

struct DesktopFixture : ::testing::Test {
  std::filesystem::path dir;
  std::unique_ptr<px::Engine> engine;

  void SetUp() override {
    px::log::setStderr(false);
    dir = freshTestDir("pellix_desktop_");
    db::persistentFolder = dir;
    MyColors::Instance.clear();
    // The rate-us panel opens over the game on one start of a run; each test's engine starts the
    // count, as it starts the gift and the palette's counters.
    engine = std::make_unique<px::Engine>();
    engine->dataDir = dir;
    engine->random().setSeed(5);
    engine->setStartDateTime(*px::DateTime::make(2026, 12, 1, 9, 0, 0));
    // A player as sign-up leaves one: an invented name, a few levels played, coins to spend.
    engine->settings().setString("username", "UserTCWXWIF");
    engine->settings().setInt("userRegistered", 1);
    engine->settings().setInt("myCoin", 12345);
    engine->settings().setInt("MaxLevel", 120);
    engine->settings().setInt("PriviuseLevel", 1);
    registerScreens(*engine);
  }
  void TearDown() override {
    engine.reset();
    db::persistentFolder.clear();
    removeTestDir(dir);
    px::log::setStderr(true);
  }

  void open(const std::string& screen, double seconds) {
    engine->loadSceneNow(screen);
    engine->advance(seconds, kFrame);
  }
  void key(px::Key k, bool shift = false) {
    engine->input().pressKey(k, shift);
    engine->step(kFrame);
  }
  static std::string handlerOf(const px::GameObject* g) {
    const auto* b = g ? g->getComponent<px::Button>() : nullptr;
    return b ? b->handler : "";
  }
};

}  // namespace pellix::testing
