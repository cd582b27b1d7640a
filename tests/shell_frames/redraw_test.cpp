// Frames drawn again only where they changed are, pixel for pixel, the frames drawn whole: the
// game is played from its first screen through the home screen and the level map to level 1,
// levels 1 to 4 are won with their win panels, payouts and next-level controls, and a late level
// is won too, and every frame drawn in part is drawn again whole and compared.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "platform/app.h"
#include "platform/driver.h"
#include "platform/log.h"
#include "platform/sdl/renderer.h"
#include "puzzle/db.h"
#include "tests/shell_frames/headless_game.h"
#include "tests/support/game_dumps.h"

namespace {

namespace fs = std::filesystem;

// Draws each frame with the software renderer and, whenever it drew one only where it changed,
// draws it again whole over itself and compares the pixels before and after.
class Checked : public px::Renderer {
 public:
  void render(px::Engine& e) override {
    const std::uint64_t partial = r_->stats().partial;
    r_->render(e);
    ++frames;
    if (r_->stats().partial == partial) return;
    std::vector<std::uint32_t> drawn, whole;
    int w = 0, h = 0;
    if (!r_->readFrame(drawn, w, h)) {
      ++unread;
      return;
    }
    r_->redrawWhole();
    if (!r_->readFrame(whole, w, h)) {
      ++unread;
      return;
    }
    ++compared;
    if (drawn == whole) return;
    if (differing++ == 0) {
      std::size_t n = 0, first = 0;
      for (std::size_t i = drawn.size(); i-- > 0;) {
        if (drawn[i] != whole[i]) {
          ++n;
          first = i;
        }
      }
      firstDifference = "frame " + std::to_string(frames) + " on " + e.sceneName() + ": " + std::to_string(n) +
                        " pixels differ, the first at (" + std::to_string(first % static_cast<std::size_t>(w)) + ", " +
                        std::to_string(first / static_cast<std::size_t>(w)) + ")";
    }
  }
  void screenBuilt(px::Engine& e) override { r_->screenBuilt(e); }
  bool screenshot(const fs::path& f, std::string* error) override { return r_->screenshot(f, error); }
  const px::sdl::SdlRenderer& inner() const { return *r_; }

  std::uint64_t frames = 0, compared = 0, unread = 0, differing = 0;
  std::string firstDifference;

 private:
  std::unique_ptr<px::sdl::SdlRenderer> r_ = px::sdl::SdlRenderer::software();
};

// The game as a headless run sets it up, without an HTTP client.
class Game {
 public:
  explicit Game(const fs::path& dir) {
    std::string error;
    ok = pellix::testing::prepareHeadlessGame(engine, dir, error);
    EXPECT_TRUE(ok) << error;
    if (!ok) return;
    auto checked = std::make_unique<Checked>();
    renderer = checked.get();
    engine.setRenderer(std::move(checked));
  }
  bool run(const std::string& command) {
    out.str("");
    const bool done = driver.command(command);
    EXPECT_TRUE(done) << command << ": " << driver.error();
    return done;
  }

  bool ok = false;
  px::Engine engine;
  Checked* renderer = nullptr;
  std::ostringstream out;
  px::Driver driver{engine, out, [this](double dt) { engine.step(dt); }};
};

bool winLevel(Game& game, int id) {
  if (!game.run("dump level")) return false;
  const auto level = pellix::testing::parseDump(game.out.str());
  const auto plan = pellix::testing::planLevel(level);
  EXPECT_TRUE(plan && pellix::testing::intField(level, "level_id") == id) << game.out.str();
  if (!plan) return false;
  for (const auto& w : plan->words) {
    if (!game.run(w.command) || !game.run("wait 1.2")) return false;
  }
  // The win panel, its payout and the next level's start.
  return game.run("wait 8") && game.run("click NextLevel_click") && game.run("wait 5");
}

class Redraw : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(fs::path("data") / "db_tessaro.db")) GTEST_SKIP() << "data/db_tessaro.db is not there yet";
    px::log::setStderr(false);
    root = fs::temp_directory_path() / ("pellix_redraw_" + std::to_string(::getpid()));
    fs::remove_all(root);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(root, ec);
    px::log::setStderr(true);
  }
  void expectSame(const Checked& c, std::uint64_t atLeastFrames) {
    EXPECT_GE(c.frames, atLeastFrames);
    EXPECT_EQ(c.unread, 0u);
    EXPECT_EQ(c.differing, 0u) << c.firstDifference;
    // Most drawn frames change only in part.
    EXPECT_GT(c.compared * 2, c.inner().stats().drawn);
  }
  fs::path root;
};

TEST_F(Redraw, FramesDrawnOnlyWhereTheyChangedAreTheFramesDrawnWhole) {
  {
    SCOPED_TRACE("levels 1 to 4 from the first screen");
    Game game(root / "four");
    ASSERT_TRUE(game.ok);
    game.engine.loadSceneNow(pellix::kFirstScreen);
    for (const char* c : {"wait 4.3", "click Offline_click", "wait 1.3", "click level_click 0", "wait 4"})
      ASSERT_TRUE(game.run(c));
    for (int level = 1; level <= 4; ++level) ASSERT_TRUE(winLevel(game, level)) << "level " << level;
    expectSame(*game.renderer, 3000);
  }
  {
    SCOPED_TRACE("a late level");
    Game game(root / "late");
    ASSERT_TRUE(game.ok);
    game.engine.settings().setInt("PriviuseLevel", 4760);
    game.engine.settings().setInt("MaxLevel", 4760);
    game.engine.settings().flush();
    game.engine.loadSceneNow("Velora");
    for (const char* c : {"wait 1", "click Offline_click", "wait 1.3", "click level_click 9", "wait 4"})
      ASSERT_TRUE(game.run(c));
    ASSERT_TRUE(winLevel(game, 4760));
    expectSame(*game.renderer, 1000);
  }
}

}  // namespace
