// SIGTERM to the game in its window while the home screen lies idle, the loop asleep between
// events: the game still ends within a second, as on a normal quit, with its settings written.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/files.h"
#include "tests/support/child_process.h"
#include "tests/platform_sdl/xvfb.h"
#include "tests/support/test_dir.h"

namespace {

namespace fs = std::filesystem;

TEST(IdleWindow, SigtermWhileTheLoopSleepsEndsTheGameWithinASecondWithItsSettingsWritten) {
  const fs::path root = pellix::testing::freshTestDir("pellix_idle_stop_");
  // A real window: SDL's dummy driver has no way to wait for events, and its loop never sleeps.
  px::testing::Xvfb x;
  ASSERT_TRUE(x.start());
  setenv("DISPLAY", x.display.c_str(), 1);
  setenv("SDL_VIDEODRIVER", "x11", 1);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  pellix::testing::ChildProcess game({PELLIX_BIN, "--scene", "Velora", "--data-dir", (root / "data").string(),
                                      "--server", "http://127.0.0.1:9/", "--verbose"},
                                     root / "game.log");
  // The home screen built and faded in, its sign-in refused at once, nothing left moving.
  usleep(4000000);
  ASSERT_EQ(game.stopWithSigterm(), "");
  const auto settings = px::readAll(root / "data" / "settings.json");
  ASSERT_TRUE(settings);
  EXPECT_NE(settings->find("WindowPlace"), std::string::npos) << *settings;
  const auto log = px::readAll(root / "game.log");
  ASSERT_TRUE(log);
  EXPECT_NE(log->find("Window drawing: software into the window surface"), std::string::npos) << *log;
  EXPECT_NE(log->find("Stopped by signal 15"), std::string::npos) << *log;
  EXPECT_EQ(log->find("did not end in time"), std::string::npos) << *log;
  if (!HasFailure()) pellix::testing::removeTestDir(root);
}

}  // namespace
