// The driver's pacing and its texts dump, against a bare engine.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <vector>

#include "platform/driver.h"
#include "platform/widgets.h"

namespace {

TEST(DriverPacing, UnevenFramesStayInTheirRangeAndWaitKeepsGameTimeExact) {
  px::Engine engine;
  std::ostringstream out;
  std::vector<double> frames;
  // The driver hands each frame length to this callback, which records it and steps the engine, so
  // engine time is the sum of the recorded frames.
  px::Driver driver(engine, out, [&](double dt) {
    frames.push_back(dt);
    engine.step(dt);
  });
  ASSERT_TRUE(driver.command("pace 7 0.004 0.12"));
  ASSERT_TRUE(driver.command("wait 3"));
  EXPECT_NEAR(engine.time(), 3.0, 1e-9);
  // Frames of the longest length alone would need only 25 for 3 seconds. The check also guarantees
  // a last element for the end() - 1 below.
  ASSERT_GT(frames.size(), 30u);
  // Every frame but the last (cut to end the wait on time) lies in the range, and they differ.
  EXPECT_GE(*std::min_element(frames.begin(), frames.end() - 1), 0.004);
  EXPECT_LE(*std::max_element(frames.begin(), frames.end()), 0.12);
  EXPECT_NE(*std::min_element(frames.begin(), frames.end() - 1), *std::max_element(frames.begin(), frames.end()));

  // The same seed gives the same frames.
  std::vector<double> first(frames);
  frames.clear();
  // Giving the command again restarts the sequence from its seed; the frames must then match
  // exactly, not just nearly.
  ASSERT_TRUE(driver.command("pace 7 0.004 0.12"));
  ASSERT_TRUE(driver.command("wait 3"));
  EXPECT_EQ(frames, first);

  frames.clear();
  ASSERT_TRUE(driver.command("pace even"));
  ASSERT_TRUE(driver.command("wait 0.5"));
  EXPECT_EQ(frames, std::vector<double>(30, px::Driver::kFrame));

  // In turn: a shortest frame of zero, a shortest above the longest, a longest of half a second, a
  // seed that is no number, and a missing longest.
  for (const char* bad : {"pace 1 0 0.1", "pace 1 0.2 0.1", "pace 1 0.01 0.5", "pace x 0.01 0.02", "pace 1 0.01"}) {
    EXPECT_FALSE(driver.command(bad)) << bad;
  }
}

TEST(DriverTexts, ListsTheDrawnTextsWithTheirPlaces) {
  px::Engine engine;
  std::ostringstream out;
  px::Driver driver(engine, out, [&](double dt) { engine.step(dt); });
  // Returns the object so that each call below can go on to hide it in its own way: inactive,
  // scaled to zero, or fully transparent.
  auto label = [&](const char* name, const char* s, px::Vec3 at) -> px::GameObject& {
    px::GameObject& g = engine.createObject(name);
    g.setLocalPosition(at);
    g.size = {2, 1};
    g.addComponent<px::Text>().text = s;
    return g;
  };
  label("Shown", "سلام", {0, 0, 0});
  label("Hidden", "hidden", {1, 1, 0}).setActive(false);
  label("Shrunk", "shrunk", {1, 1, 0}).setLocalScale({0, 0, 0});
  label("Clear", "clear", {1, 1, 0}).getComponent<px::Text>()->color.a = 0;
  ASSERT_TRUE(driver.command("wait 0.1"));
  ASSERT_TRUE(driver.command("dump texts"));
  const std::string line = out.str();
  EXPECT_NE(line.find("\"text\":\"سلام\""), std::string::npos) << line;
  EXPECT_NE(line.find("\"name\":\"Shown\""), std::string::npos) << line;
  // The label stands at the world origin, which the dump gives as 270, 480.
  EXPECT_NE(line.find("\"at\":[270,480]"), std::string::npos) << line;
  // The search is case-sensitive, so these lower-case words match the texts and not the
  // capitalised object names.
  for (const char* gone : {"hidden", "shrunk", "clear"}) EXPECT_EQ(line.find(gone), std::string::npos) << line;
}

}  // namespace
