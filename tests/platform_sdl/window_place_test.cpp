#include <gtest/gtest.h>

#include "platform/sdl/window.h"

namespace px::sdl {
namespace {

bool same(const PixelRect& a, const PixelRect& b) { return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h; }

TEST(WindowPlace, FirstStartIsTheLargestPortraitWithinNinetyPercentUpToOneAndAHalfTimes) {
  const struct {
    PixelRect usable;
    PixelRect window;
  } cases[] = {
      {{0, 0, 1366, 768}, {489, 38, 388, 691}},
      {{0, 0, 1920, 1080}, {687, 54, 546, 972}},
      {{0, 0, 3840, 2160}, {1515, 360, 810, 1440}},   // 1.5 times 540x960, no larger
      {{0, 0, 800, 600}, {248, 30, 303, 540}},
      {{0, 27, 1366, 741}, {496, 64, 374, 666}},      // a panel at the top: the usable part only
      {{1920, 0, 1080, 1920}, {2055, 240, 810, 1440}},  // a second, portrait display
      {{0, 0, 400, 2000}, {20, 680, 360, 640}},        // narrow: the width decides
  };
  for (const auto& c : cases) {
    const PixelRect r = firstWindowRect(c.usable, 540, 960);
    EXPECT_TRUE(same(r, c.window)) << c.usable.w << "x" << c.usable.h << " -> " << r.x << "," << r.y << " " << r.w
                                   << "x" << r.h;
    EXPECT_LE(r.w, c.usable.w * 0.9);
    EXPECT_LE(r.h, c.usable.h * 0.9);
    EXPECT_NEAR(static_cast<double>(r.w) / r.h, 9.0 / 16.0, 0.003);
  }
}

TEST(WindowPlace, TheLastSizeAndPlaceComeBackWhileTheyFitADisplay) {
  const std::vector<PixelRect> displays{{0, 0, 1920, 1080}, {1920, 0, 1366, 768}};
  const PixelRect first = firstWindowRect(displays[0], 540, 960);
  const struct {
    const char* stored;
    PixelRect expected;
  } cases[] = {
      {"100,50,600,900", {100, 50, 600, 900}},
      {"2000,10,400,700", {2000, 10, 400, 700}},     // on the second display
      {"-250,10,600,900", {-250, 10, 600, 900}},     // partly off the edge, its middle still on
      {"5000,10,600,900", first},                    // that display is gone
      {"2000,10,600,900", first},                    // taller than the display it is on
      {"", first},
      {"1,2,3", first},
      {"1,2,3,4,5", first},
      {"a,b,c,d", first},
      {"10,10,0,900", first},
      {"10,10,-5,900", first},
  };
  for (const auto& c : cases) {
    const PixelRect r = chooseWindowRect(parseWindowPlace(c.stored), displays, 540, 960);
    EXPECT_TRUE(same(r, c.expected)) << '"' << c.stored << '"';
  }
  EXPECT_EQ(windowPlaceText({-3, 40, 388, 691}), "-3,40,388,691");
  EXPECT_TRUE(same(*parseWindowPlace(windowPlaceText({-3, 40, 388, 691})), {-3, 40, 388, 691}));
}

}  // namespace
}  // namespace px::sdl
