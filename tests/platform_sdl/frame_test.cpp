// What a frame costs the renderer: an unchanged frame is not drawn again, nothing is drawn (or
// decoded, or laid out) under an opaque full-screen picture, a growing picture is scaled rather
// than resized, a headless run draws only when asked, and drawing never changes what the game
// does. Also the pieces behind that: the picture store's workers and the fade's blended fill.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <random>
#include <sstream>
#include <thread>

#include "platform/engine.h"
#include "platform/log.h"
#include "platform/package.h"
#include "platform/sdl/pictures.h"
#include "platform/sdl/renderer.h"
#include "platform/widgets.h"

namespace px::sdl {
namespace {

constexpr std::uint32_t kGreen = 0xFF00FF00u;
constexpr double kFrame = 1.0 / 60.0;

std::vector<std::uint32_t> solid(int w, int h, std::uint32_t argb) {
  return std::vector<std::uint32_t>(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), argb);
}

// A package folder of its own, with the real fonts and a few plain pictures.
struct FrameFixture : ::testing::Test {
  std::filesystem::path dir = std::filesystem::temp_directory_path() / ("pellix_frames_" + std::to_string(::getpid()));
  std::unique_ptr<Engine> engine = std::make_unique<Engine>();
  SdlRenderer* renderer = nullptr;

  void SetUp() override {
    log::setStderr(false);
    const auto pics = dir / "assets" / "pictures";
    std::filesystem::create_directories(pics);
    std::filesystem::remove(dir / "assets" / "fonts");
    std::filesystem::create_directory_symlink(std::filesystem::absolute(packageDir()) / "assets" / "fonts",
                                              dir / "assets" / "fonts");
    ASSERT_TRUE(writePng(pics / "green_screen.png", solid(540, 960, kGreen), 540, 960, nullptr));
    ASSERT_TRUE(writePng(pics / "blue_square.png", solid(64, 64, 0xFF0000FFu), 64, 64, nullptr));
    ASSERT_TRUE(writePng(pics / "glass.png", solid(32, 16, 0x80FFFFFFu), 32, 16, nullptr));
    ::setenv("PELLIX_PACKAGE_DIR", dir.c_str(), 1);
    use(SdlRenderer::software());
  }
  void TearDown() override {
    engine.reset();
    ::unsetenv("PELLIX_PACKAGE_DIR");
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    log::setStderr(true);
  }
  void use(std::unique_ptr<SdlRenderer> r) {
    renderer = r.get();
    engine->setRenderer(std::move(r));
  }
  GameObject& image(const std::string& picture, Vec3 pos, Vec2 size, Color color = Color{1, 1, 1, 1}, int order = 0) {
    GameObject& g = engine->createObject(picture.empty() ? "plain" : picture);
    g.setLocalPosition(pos);
    g.size = size;
    auto& img = g.addComponent<Image>();
    img.picture = picture;
    img.color = color;
    img.sortingOrder = order;
    return g;
  }
  std::uint32_t pixel(Vec2 world) {
    std::vector<std::uint32_t> frame;
    int w = 0, h = 0;
    EXPECT_TRUE(renderer->readFrame(frame, w, h));
    const Vec2 p = engine->camera().worldToScreen(world);
    return frame[static_cast<std::size_t>(static_cast<int>(p.y) * w + static_cast<int>(p.x))] | 0xFF000000u;
  }
  void settle() {
    // Pictures read or resized ahead are done on the workers' own time.
    for (int i = 0; i < 500 && renderer->decoding(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
};

TEST_F(FrameFixture, AnUnchangedFrameIsNotDrawnAgain) {
  GameObject& square = image("", {0, 0, 0}, {1, 1}, Color{1, 0, 0, 1});
  engine->step(kFrame);
  engine->advance(10 * kFrame);
  EXPECT_EQ(renderer->stats().frames, 11u);
  EXPECT_EQ(renderer->stats().drawn, 1u);
  EXPECT_EQ(pixel({0, 0}), 0xFFFF0000u) << "the frame is still there to read";

  square.setLocalPosition({1, 0, 0});
  engine->step(kFrame);
  EXPECT_EQ(renderer->stats().drawn, 2u);
  EXPECT_EQ(pixel({1, 0}), 0xFFFF0000u);
  EXPECT_NE(pixel({0, 0}), 0xFFFF0000u);
  // A text input's caret blinks with time alone: that is a change.
  GameObject& field = engine->createObject("field");
  field.size = {3, 0.6f};
  field.addComponent<TextInput>().focused = true;
  engine->advance(60 * kFrame);
  EXPECT_GE(renderer->stats().drawn, 4u);
}

TEST_F(FrameFixture, NothingUnderAnOpaqueFullScreenPictureIsDrawnNorLaidOut) {
  image("green_screen", {0, 0, 0}, {5.625f, 10});
  engine->step(kFrame);
  EXPECT_EQ(pixel({0, 0}), kGreen);
  EXPECT_EQ(renderer->stats().cleared, 0u) << "no clear under the picture";

  // A label and a picture under the background, a plain square above it.
  GameObject& label = engine->createObject("label");
  label.size = {4, 1};
  auto& t = label.addComponent<Text>();
  t.text = "زیر تصویر";
  t.sortingOrder = -5;
  image("blue_square", {1, 1, 0}, {1, 1}, Color{1, 1, 1, 1}, -5);
  image("", {-1, -1, 0}, {1, 1}, Color{1, 0, 0, 1}, 5);
  const std::size_t textures = renderer->textureCount();
  engine->step(kFrame);
  EXPECT_EQ(pixel({-1, -1}), 0xFFFF0000u);
  EXPECT_EQ(pixel({1, 1}), kGreen);
  EXPECT_EQ(renderer->stats().cleared, 0u);
  EXPECT_EQ(renderer->text().size(), 0u) << "the hidden label was never laid out";
  EXPECT_EQ(renderer->textureCount(), textures) << "nor the hidden picture decoded";
}

TEST_F(FrameFixture, AGrowingPictureIsScaledAndOnlyAPictureAtRestIsResized) {
  GameObject& g = image("blue_square", {0, 0, 0}, {1, 1});
  for (int i = 0; i < 30; ++i) {
    g.setLocalScale({1 + 0.05f * static_cast<float>(i), 1 + 0.05f * static_cast<float>(i), 1});
    engine->step(kFrame);
    settle();
  }
  EXPECT_EQ(renderer->textureCount(), 1u) << "one texture, whatever size it is drawn at";
  EXPECT_EQ(pixel({0, 0}), 0xFF0000FFu);
  // At rest, a worker makes the picture at its drawn size; the frames use it once it is there.
  for (int i = 0; i < 4; ++i) {
    engine->step(kFrame);
    settle();
  }
  EXPECT_EQ(renderer->textureCount(), 2u);
  EXPECT_EQ(pixel({0, 0}), 0xFF0000FFu);
  EXPECT_EQ(pixel({1.1f, 0}), 0xFF0000FFu) << "still drawn at 2.45 units";
}

TEST_F(FrameFixture, AHeadlessRendererDrawsOnlyWhenAFrameIsAskedFor) {
  use(SdlRenderer::onDemand());
  std::string why;
  EXPECT_FALSE(renderer->screenshot(dir / "early.png", &why)) << "no frame has run yet";
  image("green_screen", {0, 0, 0}, {5.625f, 10});
  GameObject& square = image("", {0, 0, 0}, {1, 1}, Color{1, 0, 0, 1});
  engine->advance(30 * kFrame);
  EXPECT_EQ(renderer->stats().frames, 30u);
  EXPECT_EQ(renderer->stats().drawn, 0u);
  EXPECT_EQ(renderer->textureCount(), 0u) << "not a picture decoded";

  // The screen as it stands after the last frame.
  square.setLocalPosition({1.5f, 0, 0});
  engine->step(kFrame);
  ASSERT_TRUE(renderer->screenshot(dir / "shot.png", &why)) << why;
  EXPECT_EQ(renderer->stats().drawn, 1u);
  std::vector<std::uint32_t> png;
  int w = 0, h = 0;
  ASSERT_TRUE(readPng(dir / "shot.png", png, w, h));
  const Vec2 at = engine->camera().worldToScreen({1.5f, 0});
  EXPECT_EQ(png[static_cast<std::size_t>(static_cast<int>(at.y) * w + static_cast<int>(at.x))], 0xFFFF0000u);
  EXPECT_EQ(png[static_cast<std::size_t>(10 * w + 10)], kGreen);
  EXPECT_EQ(pixel({1.5f, 0}), 0xFFFF0000u) << "asked again without a frame between: not drawn again";
  EXPECT_EQ(renderer->stats().drawn, 1u);
}

// A component that exercises what a frame runs: per-frame updates, a routine, timers, a tween
// with loops, begin-contacts and random draws. Its trace is the game's state, frame by frame.
class Busy : public Component {
 public:
  std::ostringstream* trace = nullptr;
  void start() override {
    Engine& e = engine();
    e.tweens().move(gameObject(), {2, -3, 0}, 0.7).setEase(Ease::OutBack).setLoops(3, true);
    e.tweens().scale(gameObject(), {2, 0.5f, 1}, 0.45).setEase(Ease::InOutBack);
    invokeRepeating("tick", 0.1, 0.25, [this] { *trace << "tick " << engine().random().range(0, 1000) << "\n"; });
    startRoutine(Walk(this));
  }
  void update(float dt) override {
    const Vec3 p = gameObject().position();
    *trace << engine().frameCount() << " " << p.x << " " << p.y << " " << gameObject().lossyScale().x << " " << dt
           << "\n";
  }
  void onTriggerEnter(GameObject& other) override { *trace << "contact " << other.name << "\n"; }
  static Routine Walk(Busy* self) {
    for (int i = 0; i < 6; ++i) {
      co_await WaitSeconds{0.3};
      self->gameObject().setLocalRotation(static_cast<float>(i) * 17.f);
      *self->trace << "walk " << i << "\n";
    }
  }
};

std::string play(Engine& e) {
  std::ostringstream trace;
  e.random().setSeed(42);
  GameObject& mover = e.createObject("mover");
  mover.size = {0.8f, 0.8f};
  auto& img = mover.addComponent<Image>();
  img.picture = "blue_square";
  mover.addComponent<TriggerArea>().radius = 0.4f;
  mover.addComponent<Busy>().trace = &trace;
  auto& label = mover.addComponent<Text>();
  label.text = "حرکت";
  for (float x : {-2.f, 0.5f, 1.8f}) {
    GameObject& post = e.createObject("post" + std::to_string(static_cast<int>(x * 10)));
    post.setLocalPosition({x, -1.5f, 0});
    post.size = {0.5f, 0.5f};
    post.addComponent<Image>().picture = "glass";
    post.addComponent<TriggerArea>().radius = 0.3f;
  }
  e.advance(3.0);
  return trace.str();
}

TEST_F(FrameFixture, TheGameRunsTheSameWithAndWithoutDrawing) {
  const std::string drawn = play(*engine);
  ASSERT_GT(renderer->stats().drawn, 100u);
  ASSERT_NE(drawn.find("contact"), std::string::npos);
  ASSERT_NE(drawn.find("walk 5"), std::string::npos);
  for (int kind = 0; kind < 2; ++kind) {
    SCOPED_TRACE(kind == 0 ? "drawn on demand" : "no renderer");
    engine.reset();
    engine = std::make_unique<Engine>();
    if (kind == 0) use(SdlRenderer::onDemand());
    EXPECT_EQ(play(*engine), drawn);
  }
}

// Two surfaces of the same random pixels: ours drawn by the renderer's own code, theirs by SDL.
struct Twins {
  SDL_Surface* ours;
  SDL_Surface* theirs;
  Twins(int w, int h, std::mt19937& rng)
      : ours(SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888)),
        theirs(SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888)) {
    for (int i = 0; ours && theirs && i < w * h; ++i) {
      const std::uint32_t v = rng();
      static_cast<std::uint32_t*>(ours->pixels)[i] = v;
      static_cast<std::uint32_t*>(theirs->pixels)[i] = v;
    }
  }
  ~Twins() {
    SDL_FreeSurface(ours);
    SDL_FreeSurface(theirs);
  }
  Twins(const Twins&) = delete;
  Twins& operator=(const Twins&) = delete;
  void expectSame() const {
    for (int i = 0; i < ours->w * ours->h; ++i) {
      ASSERT_EQ(static_cast<std::uint32_t*>(ours->pixels)[i], static_cast<std::uint32_t*>(theirs->pixels)[i])
          << "pixel " << i;
    }
  }
};

TEST(BlendFill, BlendsExactlyAsSdlsSoftwareRendererDoes) {
  std::mt19937 rng(7);
  const int w = 37, h = 5;   // an odd width, so no row is a whole number of vectors
  for (const std::uint8_t a : {1, 77, 128, 200, 254}) {
    for (const std::uint32_t colour : {0x000000u, 0xFFFFFFu, 0x0D0F1Fu, 0xFFBE14u}) {
      SCOPED_TRACE(testing::Message() << "alpha " << int(a) << " colour " << std::hex << colour);
      Twins t(w, h, rng);
      ASSERT_TRUE(t.ours && t.theirs);
      const auto r = static_cast<std::uint8_t>(colour >> 16), g = static_cast<std::uint8_t>(colour >> 8),
                 b = static_cast<std::uint8_t>(colour);
      blendFill(t.ours, {-3, 1, w + 10, 3}, r, g, b, a);
      SDL_Renderer* sdl = SDL_CreateSoftwareRenderer(t.theirs);
      SDL_SetRenderDrawBlendMode(sdl, SDL_BLENDMODE_BLEND);
      SDL_SetRenderDrawColor(sdl, r, g, b, a);
      const SDL_Rect area{-3, 1, w + 10, 3};
      SDL_RenderFillRect(sdl, &area);
      SDL_RenderFlush(sdl);
      t.expectSame();
      SDL_DestroyRenderer(sdl);
    }
  }
}

// A copy drawn straight into the frame's pixels, as SDL's software renderer draws it: plain,
// blended (on x86, where SDL blends with MMX arithmetic), tinted and faded, part off the frame.
TEST(CopyPixels, CopiesExactlyAsSdlsSoftwareRendererDoes) {
  std::mt19937 rng(11);
  const int w = 37, h = 6, sw = 13, sh = 4;
  std::vector<std::uint32_t> picture(static_cast<std::size_t>(sw * sh));
  for (std::uint32_t& v : picture) {
    v = rng();
    if (rng() % 4 == 0) v |= 0xFF000000u;   // opaque and clear pixels take their own ways
    if (rng() % 4 == 0) v &= 0x00FFFFFFu;
  }
  const struct {
    bool blend;
    std::uint32_t rgba;
  } cases[] = {{false, 0xFFFFFFFFu}, {true, 0xFFFFFFFFu}, {true, 0xC8643CFFu},
               {true, 0xFFFFFF4Du}, {true, 0x80FF20B0u}, {false, 0xC8643CFFu}};
  for (const auto& c : cases) {
#if !defined(__x86_64__)
    if (c.blend && c.rgba == 0xFFFFFFFFu) continue;
#endif
    for (const SDL_Point at : {SDL_Point{5, 1}, SDL_Point{-4, -2}, SDL_Point{30, 3}}) {
      SCOPED_TRACE(testing::Message() << "blend " << c.blend << " tint " << std::hex << c.rgba << std::dec << " at "
                                      << at.x << "," << at.y);
      Twins twins(w, h, rng);
      ASSERT_TRUE(twins.ours && twins.theirs);
      copyPixels(twins.ours, at.x, at.y, picture.data(), sw, sh, sw, c.blend, c.rgba);
      SDL_Renderer* sdl = SDL_CreateSoftwareRenderer(twins.theirs);
      SDL_Texture* t = SDL_CreateTexture(sdl, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, sw, sh);
      SDL_UpdateTexture(t, nullptr, picture.data(), sw * 4);
      SDL_SetTextureBlendMode(t, c.blend ? SDL_BLENDMODE_BLEND : SDL_BLENDMODE_NONE);
      SDL_SetTextureColorMod(t, static_cast<std::uint8_t>(c.rgba >> 24), static_cast<std::uint8_t>(c.rgba >> 16),
                             static_cast<std::uint8_t>(c.rgba >> 8));
      SDL_SetTextureAlphaMod(t, static_cast<std::uint8_t>(c.rgba));
      const SDL_Rect dst{at.x, at.y, sw, sh};
      SDL_RenderCopy(sdl, t, nullptr, &dst);
      SDL_RenderFlush(sdl);
      twins.expectSame();
      SDL_DestroyTexture(t);
      SDL_DestroyRenderer(sdl);
    }
  }
}

TEST_F(FrameFixture, PicturesReadAheadAreTheFileAndGoWhenNoScreenNamesThem) {
  PictureStore store(2);
  store.prefetch("blue_square");
  store.prefetch("green_screen");
  store.prefetch("no_such_picture");
  EXPECT_FALSE(store.takeResized("blue_square", 20, 20)) << "never asked for at that size";
  store.prefetchResized("blue_square", 20, 10);
  const DecodedPicture read = store.take("blue_square");
  const DecodedPicture file = decodePicture(asset("pictures", "blue_square.png"));
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(read.pixels, file.pixels);
  EXPECT_TRUE(read.opaque);
  EXPECT_FALSE(store.take("no_such_picture").ok());
  while (store.busy()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const auto resized = store.takeResized("blue_square", 20, 10);
  ASSERT_TRUE(resized && resized->ok());
  EXPECT_EQ(resized->w, 20);
  EXPECT_EQ(resized->pixels, solid(20, 10, 0xFF0000FFu));

  // What was read ahead for another screen goes; the largest goes first past a budget.
  store.prefetch("glass");
  while (store.busy()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(store.heldBytes(), 540u * 960 * 4 + 32 * 16 * 4);
  store.trim(64 * 1024);
  EXPECT_EQ(store.heldBytes(), 32u * 16 * 4);
  store.keepOnly({"green_screen"});
  EXPECT_EQ(store.heldBytes(), 0u);
}

// A scaled copy made a strip of rows at a time is the one SDL's linear stretch makes whole: up and
// down, each axis on its own, a part of a picture, and the sizes the large window draws at.
TEST(StretchLinearRows, ScalesExactlyAsSdlsLinearStretchDoes) {
  if (!stretchesAsSdl()) GTEST_SKIP() << "SDL scales without SSE2 here; copies are scaled by SDL whole";
  std::mt19937 rng(5);
  const struct {
    int sw, sh, dw, dh;
  } cases[] = {{13, 9, 40, 31}, {128, 128, 6, 6}, {128, 128, 111, 111}, {5, 5, 5, 7}, {2, 40, 9, 3},
               {640, 480, 677, 662}, {540, 960, 810, 1440}, {677, 605, 677, 662}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.sw << "x" << c.sh << " to " << c.dw << "x" << c.dh);
    const int pitch = c.sw + 3;   // a part of a wider picture
    std::vector<std::uint32_t> picture(static_cast<std::size_t>(pitch * c.sh));
    for (std::uint32_t& v : picture) v = rng();
    SDL_Surface* from = SDL_CreateRGBSurfaceWithFormatFrom(picture.data(), pitch, c.sh, 32, pitch * 4,
                                                           SDL_PIXELFORMAT_ARGB8888);
    SDL_Surface* theirs = SDL_CreateRGBSurfaceWithFormat(0, c.dw, c.dh, 32, SDL_PIXELFORMAT_ARGB8888);
    ASSERT_TRUE(from && theirs);
    const SDL_Rect part{2, 0, c.sw, c.sh};
    ASSERT_EQ(SDL_SoftStretchLinear(from, &part, theirs, nullptr), 0) << SDL_GetError();
    std::vector<std::uint32_t> ours(static_cast<std::size_t>(c.dw * c.dh));
    for (int y = 0; y < c.dh; y += 7) {
      stretchLinearRows(picture.data() + 2, c.sw, c.sh, pitch, c.dw, c.dh, y, 7, ours.data() + y * c.dw, c.dw);
    }
    int wrong = 0, first = -1;
    for (int y = 0; y < c.dh; ++y) {
      const auto* row = reinterpret_cast<const std::uint32_t*>(static_cast<const std::uint8_t*>(theirs->pixels) +
                                                               y * theirs->pitch);
      for (int x = 0; x < c.dw; ++x) {
        if (row[x] == ours[static_cast<std::size_t>(y * c.dw + x)]) continue;
        if (wrong++ == 0) first = y * c.dw + x;
      }
    }
    EXPECT_EQ(wrong, 0) << "first at " << first % c.dw << "," << first / c.dw;
    SDL_FreeSurface(theirs);
    SDL_FreeSurface(from);
  }
}
}  // namespace
}  // namespace px::sdl
