#include <gtest/gtest.h>

#include <SDL.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/engine.h"
#include "platform/sdl/renderer.h"
#include "platform/widgets.h"
#include "tests/platform_sdl/xvfb.h"

extern char** environ;

namespace px::sdl {
namespace {

TEST(DrawPath, TheCardOnlyWhenThereIsARealOneAndItIsMeasurablyFaster) {
  struct Case {
    DrawPath asked;
    bool device, hardware;
    double gpuMs, softMs;
    bool gpu;
  } cases[] = {
      {DrawPath::Auto, false, false, 0, 0, false},     // no device node: GL is never asked
      {DrawPath::Auto, true, false, 0, 0, false},      // llvmpipe and its kin
      {DrawPath::Auto, true, true, 0.5, 2.0, true},
      {DrawPath::Auto, true, true, 1.7, 2.0, false},   // barely faster is not worth its driver
      {DrawPath::Auto, true, true, 3.0, 2.0, false},
      {DrawPath::Software, true, true, 0.1, 9.0, false},
      {DrawPath::Gpu, false, false, 0, 0, true},
  };
  for (const Case& c : cases) {
    const PathChoice p = choosePath(c.asked, c.device, c.hardware, c.gpuMs, c.softMs);
    EXPECT_EQ(p.gpu, c.gpu) << p.why;
    EXPECT_FALSE(p.why.empty());
  }
  EXPECT_TRUE(softwareRasteriser("llvmpipe (LLVM 15.0.6, 256 bits)"));
  EXPECT_TRUE(softwareRasteriser("Mesa X11 Software Rasterizer"));
  EXPECT_FALSE(softwareRasteriser("Mesa Intel(R) UHD Graphics 620 (KBL GT2)"));
  EXPECT_EQ(parseDrawPath("software"), DrawPath::Software);
  EXPECT_EQ(parseDrawPath("opengl"), std::nullopt);
}

// The process's mappings of OpenGL, its drivers or LLVM, one per line.
std::string glMappings() {
  std::ifstream maps("/proc/self/maps");
  std::string line, found;
  while (std::getline(maps, line)) {
    for (const char* lib : {"libGL", "libEGL", "_dri.so", "libgallium", "libLLVM", "libglapi"}) {
      if (line.find(lib) != std::string::npos) found += line.substr(line.find('/') == std::string::npos ? 0 : line.find('/')) + "\n";
    }
  }
  return found;
}

// In a fresh process (nothing else of the test binary has run there): a window on its own Xvfb,
// drawn by `path` for a few frames. Exits 0 when no GL library is mapped, 1 when one is, 2 when
// the window or its drawing could not be had, 3 when the path taken is not the one asked for.
[[noreturn]] void drawInAWindowAndLookForGl(DrawPath path) {
  px::testing::Xvfb x;
  if (!x.start()) {
    x.stop();
    _exit(2);
  }
  setenv("DISPLAY", x.display.c_str(), 1);
  setenv("SDL_VIDEODRIVER", "x11", 1);
  int code = 2;
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) {
    SDL_Window* win = SDL_CreateWindow("test", 0, 0, 540, 960, 0);
    {
      Engine engine;
      auto r = win ? SdlRenderer::forWindow(win, path) : nullptr;
      if (r) {
        SdlRenderer* wr = r.get();
        engine.setRenderer(std::move(r));
        GameObject& g = engine.createObject("box");
        g.size = {2, 2};
        g.addComponent<Image>().color = Color{1, 0, 0, 1};
        for (int i = 0; i < 3; ++i) {
          g.setLocalPosition({0.1f * static_cast<float>(i), 0, 0});
          engine.step(1.0 / 60.0);
        }
        const std::string gl = glMappings();
        std::fputs(gl.c_str(), stderr);
        code = wr->drawsIntoWindowSurface() != (path == DrawPath::Software) ? 3 : gl.empty() ? 0 : 1;
        engine.setRenderer(nullptr);
      }
    }
    if (win) SDL_DestroyWindow(win);
  }
  // It holds the test's pipe to this child open as long as it runs.
  x.stop();
  // No exit handlers: the leak checker has nothing to say about a child that only looked.
  _exit(code);
}

TEST(WindowPath, TheSoftwarePathLoadsNoGlLibraryAndTheCardsPathIsSeenToLoadOne) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(drawInAWindowAndLookForGl(DrawPath::Software), ::testing::ExitedWithCode(0), "");
  // The same look finds OpenGL where it is loaded (where Mesa is there to load).
  EXPECT_EXIT(drawInAWindowAndLookForGl(DrawPath::Gpu), ::testing::ExitedWithCode(1), "");
}

// SDL's dummy driver writes every frame shown in a window to a BMP file in the working folder.
struct ShownFrames : ::testing::Test {
  std::filesystem::path dir = std::filesystem::temp_directory_path() / ("pellix_shown_" + std::to_string(::getpid()));
  std::filesystem::path was = std::filesystem::current_path();
  SDL_Window* win = nullptr;
  void SetUp() override {
    std::filesystem::create_directories(dir);
    std::filesystem::current_path(dir);
    setenv("SDL_VIDEO_DUMMY_SAVE_FRAMES", "1", 1);
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    win = SDL_CreateWindow("test", 0, 0, 540, 960, SDL_WINDOW_HIDDEN);
    ASSERT_NE(win, nullptr);
  }
  void TearDown() override {
    unsetenv("SDL_VIDEO_DUMMY_SAVE_FRAMES");
    if (win) SDL_DestroyWindow(win);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    SDL_ResetHint(SDL_HINT_VIDEODRIVER);
    std::filesystem::current_path(was);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  int shown() const {
    int n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir)) ++n;
    return n;
  }
};

TEST_F(ShownFrames, AFrameWithNoChangePresentsNothingAndAChangeOnlyItsRectangle) {
  Engine engine;
  auto r = SdlRenderer::forWindow(win, DrawPath::Software);
  ASSERT_NE(r, nullptr);
  SdlRenderer* wr = r.get();
  ASSERT_TRUE(wr->drawsIntoWindowSurface());
  engine.setRenderer(std::move(r));
  GameObject& g = engine.createObject("box");
  g.size = {1, 1};
  g.addComponent<Image>().color = Color{1, 0, 0, 1};
  engine.step(1.0 / 60.0);
  EXPECT_EQ(shown(), 1);
  EXPECT_EQ(wr->stats().presentedPixels, 540u * 960u);
  for (int i = 0; i < 5; ++i) engine.step(1.0 / 60.0);
  EXPECT_EQ(shown(), 1);
  EXPECT_EQ(wr->stats().presented, 1u);
  g.setLocalPosition({0.5f, 0, 0});
  engine.step(1.0 / 60.0);
  EXPECT_EQ(shown(), 2);
  const std::uint64_t moved = wr->stats().presentedPixels - 540u * 960u;
  EXPECT_GT(moved, 0u);
  EXPECT_LT(moved, 540u * 960u / 8);
  // Uncovered, the window is shown whole again though nothing was drawn.
  const std::uint64_t drawn = wr->stats().drawn;
  wr->exposed();
  engine.step(1.0 / 60.0);
  EXPECT_EQ(shown(), 3);
  EXPECT_EQ(wr->stats().drawn, drawn);
  engine.step(1.0 / 60.0);
  EXPECT_EQ(shown(), 3);
  engine.setRenderer(nullptr);
}

}  // namespace
}  // namespace px::sdl
