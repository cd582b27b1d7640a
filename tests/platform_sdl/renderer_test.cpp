#include <gtest/gtest.h>

#include <SDL.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/engine.h"
#include "platform/log.h"
#include "platform/package.h"
#include "platform/sdl/pictures.h"
#include "platform/sdl/renderer.h"
#include "platform/widgets.h"

namespace px::sdl {
namespace {

constexpr std::uint32_t kBlack = 0xFF000000u;
constexpr std::uint32_t kRed = 0xFFFF0000u;

// A package folder of its own: the real fonts, and pictures the tests draw.
struct RenderFixture : ::testing::Test {
  std::filesystem::path dir = std::filesystem::temp_directory_path() / ("pellix_render_" + std::to_string(::getpid()));
  Engine engine;
  SdlRenderer* renderer = nullptr;
  std::vector<std::uint32_t> frame;
  int w = 0, h = 0;

  void SetUp() override {
    std::filesystem::create_directories(dir / "assets" / "pictures");
    std::filesystem::remove(dir / "assets" / "fonts");
    std::filesystem::create_directory_symlink(std::filesystem::absolute(packageDir()) / "assets" / "fonts",
                                              dir / "assets" / "fonts");
    // 40x20: left half white, right half black.
    std::vector<std::uint32_t> half(40 * 20);
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < 40; ++x) half[static_cast<std::size_t>(y * 40 + x)] = x < 20 ? 0xFFFFFFFFu : kBlack;
    ASSERT_TRUE(writePng(dir / "assets" / "pictures" / "halves.png", half, 40, 20, nullptr));
    ::setenv("PELLIX_PACKAGE_DIR", dir.c_str(), 1);
    auto r = SdlRenderer::software();
    renderer = r.get();
    engine.setRenderer(std::move(r));
    engine.camera().background = Color{0, 0, 0, 1};
  }
  void TearDown() override {
    ::unsetenv("PELLIX_PACKAGE_DIR");
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  void draw() {
    engine.step(1.0 / 60.0);
    ASSERT_TRUE(renderer->readFrame(frame, w, h));
  }
  std::uint32_t at(Vec2 p) const {
    const int x = static_cast<int>(p.x), y = static_cast<int>(p.y);
    return frame[static_cast<std::size_t>(y * w + x)] | 0xFF000000u;
  }
  std::uint32_t atWorld(float x, float y) { return at(engine.camera().worldToScreen({x, y})); }
  // The engine's renderer becomes the window's, by the software path.
  SdlRenderer* drawInto(SDL_Window* win) {
    auto r = SdlRenderer::forWindow(win, DrawPath::Software);
    SdlRenderer* wr = r.get();
    if (r) engine.setRenderer(std::move(r));
    return wr;
  }
  // "large": 300x300, opaque, with detail a blurred or shifted copy would not match.
  bool writeLarge() const {
    std::vector<std::uint32_t> px(300 * 300);
    for (int y = 0; y < 300; ++y)
      for (int x = 0; x < 300; ++x)
        px[static_cast<std::size_t>(y * 300 + x)] = 0xFF000000u | static_cast<std::uint32_t>((x * 7) % 256) << 16 |
                                                    static_cast<std::uint32_t>((y * 13) % 256) << 8 |
                                                    static_cast<std::uint32_t>(((x ^ y) * 5) % 256);
    return writePng(dir / "assets" / "pictures" / "large.png", px, 300, 300, nullptr);
  }
  GameObject& image(const std::string& picture, Vec3 pos, Vec2 size, Color color, float rot = 0) {
    GameObject& g = engine.createObject("img");
    g.setLocalPosition(pos);
    g.size = size;
    g.setLocalRotation(rot);
    auto& img = g.addComponent<Image>();
    img.picture = picture;
    img.color = color;
    return g;
  }
};

TEST_F(RenderFixture, TintedRotatedPictureLandsWhereTheCameraSays) {
  // Half-turned, the white half (tinted red) is on the right; a quarter turn stands it upright.
  image("halves", {-1, -2, 0}, {1, 0.5f}, Color{1, 0, 0, 1}, 180);
  image("", {1.5f, 2, 0}, {1, 0.25f}, Color{0, 1, 0, 1}, 90);
  draw();
  EXPECT_EQ(atWorld(-1 + 0.25f, -2), kRed);
  EXPECT_EQ(atWorld(-1 - 0.25f, -2), kBlack);
  EXPECT_EQ(atWorld(-1 + 0.25f, -2 + 0.4f), kBlack) << "outside the picture";
  EXPECT_EQ(atWorld(1.5f, 2 + 0.4f), 0xFF00FF00u);
  EXPECT_EQ(atWorld(1.5f + 0.4f, 2), kBlack);
}

TEST_F(RenderFixture, LaterObjectsDrawOverEarlierOnesAndSortingOrderRaises) {
  auto& raised = image("", {0, 0, 0}, {1, 1}, Color{0, 0, 1, 1});
  raised.getComponent<Image>()->sortingOrder = 5;
  auto& parent = image("", {0, 0, 0}, {2, 2}, Color{1, 0, 0, 1});
  auto& child = image("", {0, 0, 0}, {1.5f, 1.5f}, Color{0, 1, 0, 1});
  child.setParent(&parent);
  auto& hidden = image("", {0, 0, 0}, {3, 3}, Color{1, 1, 1, 1});
  hidden.setActive(false);
  draw();
  EXPECT_EQ(atWorld(0, 0), 0xFF0000FFu);
  EXPECT_EQ(atWorld(0.6f, 0), 0xFF00FF00u);
  EXPECT_EQ(atWorld(0.9f, 0), kRed);
  EXPECT_EQ(atWorld(1.2f, 0), kBlack);
}

TEST_F(RenderFixture, MissingPictureIsAPlainRectangleReportedOnce) {
  log::Capture capture;
  image("no_such_picture", {0, 0, 0}, {1, 1}, Color{1, 0, 0, 1});
  draw();
  draw();
  EXPECT_EQ(atWorld(0, 0), kRed);
  int reports = 0;
  for (const std::string& l : capture.lines()) reports += l.find("no_such_picture") != std::string::npos;
  EXPECT_EQ(reports, 1);
}

// A picture whose texture, or whose copy at the size it rests at, cannot be made is read from its
// file once, reported once, and drawn without it from then on.
TEST_F(RenderFixture, APictureWithoutATextureIsReadOnceOverManyFrames) {
  const struct {
    const char* name;
    int limit;        // the halves (40x20) are drawn at 96x48
    bool plain;       // drawn as a plain rectangle, not the picture scaled
  } cases[] = {{"the picture's own texture", 30, true}, {"its copy at the drawn size", 60, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    engine.setRenderer(nullptr);
    auto r = SdlRenderer::software();
    renderer = r.get();
    engine.setRenderer(std::move(r));
    renderer->refuseTexturesOver(c.limit);
    GameObject& g = image("halves", {0, 0, 0}, {1, 0.5f}, Color{1, 0, 0, 1});
    log::Capture capture;
    for (int i = 0; i < 60; ++i) {
      draw();
      // The workers finish what the frame asked for before the next one.
      while (renderer->decoding()) std::this_thread::yield();
    }
    int refused = 0;
    for (const std::string& l : capture.lines()) refused += l.find("Texture not made") != std::string::npos;
    EXPECT_EQ(refused, 1);
    EXPECT_EQ(renderer->stats().pictureTakes, 1u);
    EXPECT_EQ(atWorld(0.25f, 0), c.plain ? kRed : kBlack);
    engine.destroy(g);
  }
}

TEST_F(RenderFixture, BarFillsFromTheLeftAndPolylinePassesThroughItsPoints) {
  GameObject& g = engine.createObject("bar");
  g.size = {4, 0.4f};
  auto& bar = g.addComponent<ProgressBar>();
  bar.value = 0.25f;
  bar.fill = Color{1, 0, 0, 1};
  bar.back = Color{0, 0, 1, 1};
  GameObject& l = engine.createObject("line");
  auto& line = l.addComponent<Polyline>();
  line.color = Color{0, 1, 0, 1};
  line.width = 0.1f;
  line.setPositionCount(3);
  line.setPosition(0, {-2, 3, 0});
  line.setPosition(1, {0, 3, 0});
  line.setPosition(2, {0, 1, 0});
  draw();
  EXPECT_EQ(atWorld(-1.5f, 0), kRed);
  EXPECT_EQ(atWorld(-0.5f, 0), 0xFF0000FFu);
  EXPECT_EQ(atWorld(1.5f, 0), 0xFF0000FFu);
  EXPECT_EQ(atWorld(-1, 3), 0xFF00FF00u);
  EXPECT_EQ(atWorld(0, 2), 0xFF00FF00u);
  EXPECT_EQ(atWorld(-1, 2), kBlack);
}

TEST_F(RenderFixture, UnchangedTextIsNotShapedAgain) {
  GameObject& g = engine.createObject("label");
  g.size = {4, 1};
  auto& t = g.addComponent<Text>();
  t.text = "مرحله 12";
  t.fontSize = 60;
  t.color = Color{1, 1, 1, 1};
  draw();
  const auto shaped = renderer->text().shapeCalls();
  EXPECT_GT(shaped, 0u);
  for (int i = 0; i < 5; ++i) draw();
  t.color = Color{1, 0, 0, 1};
  draw();
  g.setLocalScale({1.5f, 1.5f, 1});
  draw();
  EXPECT_EQ(renderer->text().shapeCalls(), shaped) << "colour and size are not reasons to shape";
  t.text = "مرحله 13";
  draw();
  EXPECT_GT(renderer->text().shapeCalls(), shaped);
  // Something was drawn in the box: a red pixel somewhere near the centre line.
  int red = 0;
  const Vec2 c = engine.camera().worldToScreen({0, 0});
  for (int x = 0; x < w; ++x) red += (at({static_cast<float>(x), c.y}) & 0xFFFF00FFu) == 0xFFFF0000u;
  EXPECT_GT(red, 0);
}

TEST_F(RenderFixture, UnusedTexturesAndLayoutsAreDropped) {
  GameObject& g = engine.createObject("label");
  auto& t = g.addComponent<Text>();
  for (int i = 0; i < 20; ++i) {
    t.text = "سکه " + std::to_string(i);
    draw();
  }
  EXPECT_GE(renderer->textureCount(), 20u);
  for (int i = 0; i < 400; ++i) engine.step(1.0 / 60.0);
  EXPECT_LE(renderer->textureCount(), 2u);
  EXPECT_LE(renderer->text().size(), 2u);
}

TEST_F(RenderFixture, ScreenshotWritesTheLastFrame) {
  std::string why;
  EXPECT_FALSE(renderer->screenshot(dir / "early.png", &why));
  EXPECT_FALSE(why.empty());
  image("", {0, 0, 0}, {1, 1}, Color{1, 0, 0, 1});
  draw();
  ASSERT_TRUE(renderer->screenshot(dir / "shot.png", &why)) << why;
  std::vector<std::uint32_t> png;
  int pw = 0, ph = 0;
  ASSERT_TRUE(readPng(dir / "shot.png", png, pw, ph));
  EXPECT_EQ(pw, 540);
  EXPECT_EQ(ph, 960);
  EXPECT_EQ(png[static_cast<std::size_t>(480 * 540 + 270)], kRed);
  EXPECT_FALSE(renderer->screenshot(dir / "no_such_folder" / "x.png", &why));
}

// The window path draws the game view at the letterbox's own size, larger or smaller than the
// view, and without the bars; its screenshot is the game view.
TEST_F(RenderFixture, WindowRendererCapturesTheGameViewNotTheWindow) {
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
  SDL_Window* win = SDL_CreateWindow("test", 0, 0, 1200, 480, SDL_WINDOW_HIDDEN);
  ASSERT_NE(win, nullptr) << SDL_GetError();
  {
    auto r = SdlRenderer::forWindow(win);
    ASSERT_NE(r, nullptr);
    SdlRenderer* wr = r.get();
    engine.setRenderer(std::move(r));
    image("halves", {-1, -2, 0}, {1, 0.5f}, Color{1, 0, 0, 1}, 180);
    engine.step(1.0 / 60.0);
    ASSERT_TRUE(wr->readFrame(frame, w, h));
    EXPECT_EQ(w, 270);
    EXPECT_EQ(h, 480);
    auto half = [&](float x, float y) { return at(engine.camera().worldToScreen({x, y}) * 0.5f); };
    EXPECT_EQ(half(-1 + 0.25f, -2), kRed);
    EXPECT_EQ(half(-1 - 0.25f, -2), kBlack);
    std::string why;
    EXPECT_TRUE(wr->screenshot(dir / "window.png", &why)) << why;
    engine.setRenderer(nullptr);
  }
  SDL_DestroyWindow(win);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

TEST_F(RenderFixture, AWindowDrawnLargerKeepsALargePictureOnlyAtItsRestingSize) {
  ASSERT_TRUE(writeLarge());
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
  SDL_Window* win = SDL_CreateWindow("test", 0, 0, 810, 1440, SDL_WINDOW_HIDDEN);
  ASSERT_NE(win, nullptr) << SDL_GetError();
  {
    SdlRenderer* wr = drawInto(win);
    ASSERT_NE(wr, nullptr);
    // 300 pixels in the 540-wide view, 450 in the window.
    GameObject& g = image("large", {0, 0, 0}, {3.125f, 3.125f}, Color{1, 1, 1, 1});
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    do {
      engine.step(1.0 / 60.0);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    } while ((wr->stats().textures < 2 || wr->textureCount() != 1) && std::chrono::steady_clock::now() < until);
    EXPECT_EQ(wr->textureCount(), 1u) << "the shipped copy beside the resting one";
    engine.step(1.0 / 60.0);
    ASSERT_TRUE(wr->readFrame(frame, w, h));
    ASSERT_EQ(w, 810);
    ASSERT_EQ(h, 1440);
    const DecodedPicture want = resizePicture(decodePicture(dir / "assets" / "pictures" / "large.png"), 450, 450);
    int wrong = 0;
    for (int y = 0; y < 450; ++y)
      for (int x = 0; x < 450; ++x)
        wrong += (frame[static_cast<std::size_t>((495 + y) * w + 180 + x)] | 0xFF000000u) !=
                 want.pixels[static_cast<std::size_t>(y * 450 + x)];
    EXPECT_EQ(wrong, 0) << "the picture at rest is its copy at that size, exactly";
    // Growing in a tween, it is drawn from that copy: its file is not read in a frame again.
    const std::uint64_t takes = wr->stats().pictureTakes;
    g.size = {3.5f, 3.5f};
    engine.step(1.0 / 60.0);
    ASSERT_TRUE(wr->readFrame(frame, w, h));
    EXPECT_EQ(wr->stats().pictureTakes, takes);
    EXPECT_NE(frame[static_cast<std::size_t>(720 * w + 405)] | 0xFF000000u, kBlack) << "drawn, not left out";
    engine.setRenderer(nullptr);
  }
  SDL_DestroyWindow(win);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

TEST_F(RenderFixture, ALargePictureComingInUnderAVeilWaitsThereForItsRestingCopyButNotOnceTheVeilLifts) {
  ASSERT_TRUE(writeLarge());
  const DecodedPicture want = resizePicture(decodePicture(dir / "assets" / "pictures" / "large.png"), 450, 450);
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
  SDL_Window* win = SDL_CreateWindow("test", 0, 0, 810, 1440, SDL_WINDOW_HIDDEN);
  ASSERT_NE(win, nullptr) << SDL_GetError();
  {
    SdlRenderer* wr = drawInto(win);
    ASSERT_NE(wr, nullptr);
    auto frameAt = [&](int x, int y) { return frame[static_cast<std::size_t>(y * w + x)] | 0xFF000000u; };
    auto exact = [&] {
      int wrong = 0;
      for (int y = 0; y < 450; ++y)
        for (int x = 0; x < 450; ++x) wrong += frameAt(180 + x, 495 + y) != want.pixels[static_cast<std::size_t>(y * 450 + x)];
      return wrong == 0;
    };
    // The veil alone first.
    GameObject& veil = image("", {0, 0, 0}, {6, 11}, Color{1, 1, 1, 0.95f});
    veil.getComponent<Image>()->sortingOrder = 5;
    engine.step(1.0 / 60.0);
    struct Case {
      const char* what;
      bool lift;   // the veil goes in the frame after the picture comes
    };
    for (const Case& c : {Case{"kept", false}, Case{"lifted", true}}) {
      SCOPED_TRACE(c.what);
      veil.setActive(true);
      GameObject& g = image("large", {0, 0, 0}, {3.125f, 3.125f}, Color{1, 1, 1, 1});
      engine.step(1.0 / 60.0);
      ASSERT_TRUE(wr->readFrame(frame, w, h));
      ASSERT_EQ(w, 810);
      EXPECT_EQ(frameAt(405, 720), frameAt(10, 10)) << "under the veil, not scaled in the frame";
      if (c.lift) {
        // Lifted before a worker can have made the copy: drawn at once all the same.
        veil.setActive(false);
        engine.step(1.0 / 60.0);
        ASSERT_TRUE(wr->readFrame(frame, w, h));
        EXPECT_NE(frameAt(405, 720), kBlack);
      }
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      bool atRest = false;
      while (!atRest && std::chrono::steady_clock::now() < until) {
        engine.step(1.0 / 60.0);
        ASSERT_TRUE(wr->readFrame(frame, w, h));
        if (c.lift) atRest = exact();
        else atRest = frameAt(405, 720) != frameAt(10, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
      EXPECT_TRUE(atRest) << "shown once its copy is there";
      veil.setActive(false);
      engine.step(1.0 / 60.0);
      ASSERT_TRUE(wr->readFrame(frame, w, h));
      EXPECT_TRUE(exact()) << "the copy made ahead is the one shown";
      engine.destroy(g);
      for (int i = 0; i < 200; ++i) engine.step(1.0 / 60.0);   // its copy goes
    }
    engine.setRenderer(nullptr);
  }
  SDL_DestroyWindow(win);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

TEST(Letterbox, GameViewKeepsItsShapeAndPointsClampToIt) {
  struct Case {
    int ww, wh;
    PixelRect box;
  };
  const Case cases[] = {
      {540, 960, {0, 0, 540, 960}},
      {1080, 960, {270, 0, 540, 960}},     // wide: bars left and right
      {540, 1920, {0, 480, 540, 960}},     // tall: bars above and below
      {270, 480, {0, 0, 270, 480}},
  };
  for (const Case& c : cases) {
    const PixelRect b = letterbox(c.ww, c.wh, 540, 960);
    EXPECT_EQ(b.x, c.box.x);
    EXPECT_EQ(b.y, c.box.y);
    EXPECT_EQ(b.w, c.box.w);
    EXPECT_EQ(b.h, c.box.h);
  }
  const PixelRect wide = letterbox(1080, 960, 540, 960);
  EXPECT_EQ(windowToView(wide, {540, 480}, 540, 960), (Vec2{270, 480}));
  EXPECT_EQ(windowToView(wide, {100, -5}, 540, 960), (Vec2{0, 0}));
  EXPECT_EQ(windowToView(wide, {1000, 2000}, 540, 960), (Vec2{540, 960}));
  const PixelRect half = letterbox(270, 480, 540, 960);
  EXPECT_EQ(windowToView(half, {135, 240}, 540, 960), (Vec2{270, 480}));
}

}  // namespace
}  // namespace px::sdl
