#pragma once
// Draws the engine's draw list with SDL's 2D renderer: off-screen in software (tests, benchmarks,
// and on demand for headless runs) or into a window, where the game view is letterboxed at its own
// size. Drawn in software (off-screen, or a window without a graphics card), fills and plain,
// tinted or scaled copies are written into the frame's pixels as SDL's own blitters write them,
// from the pictures' decoded pixels, and only shapes and turned copies go through SDL.
//
// A window is drawn in software straight into its own surface (the window system's shared
// image, without OpenGL), and only the rectangle that changed is shown; a frame that changed
// nothing shows nothing. A graphics card's renderer is used instead only when one is there,
// is not a software rasteriser, and draws a frame of the window's size measurably faster.
//
// A frame is first recorded as a list of copies, fills and shapes, and only then drawn:
//   - a frame whose list is the last one's is not drawn again;
//   - drawn in software, a frame whose list differs from the last one's only in some steps is
//     drawn again only inside the rectangle those steps cover, old and new, when that is well
//     under the whole view: every step is clipped to it, and the rest of the pixels stay;
//   - whatever lies under the last opaque picture or fill that covers the whole view is left out,
//     and so is the clear;
//   - a picture is one texture at its shipped size, scaled by SDL as it is drawn, so a picture that
//     grows or shrinks in a tween is never resized; one that rests at another size for two frames
//     gets a copy at that size, made by a worker, and is copied as it is once that is there;
//   - the pictures of a new screen are decoded on worker threads as soon as the screen is built;
//     under the nearly opaque veil of a screen fading in, a picture not read yet is left out of the
//     frame instead of waited for, and the frame drawn again.
// Texts are kept as textures at the pixel size they are drawn at.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/engine.h"
#include "platform/sdl/pictures.h"
#include "platform/sdl/text.h"
#include "platform/services.h"

struct SDL_Renderer;
struct SDL_Surface;
struct SDL_Texture;
struct SDL_Window;

namespace px::sdl {

struct PixelRect {
  int x = 0, y = 0, w = 0, h = 0;
};

// The largest rectangle of the view's aspect that fits the window, centred.
PixelRect letterbox(int windowW, int windowH, int viewW, int viewH);
// A window point to game-view pixels through the letterbox; points outside clamp to the view's edge.
Vec2 windowToView(const PixelRect& box, Vec2 windowPoint, int viewW, int viewH);

// PNG files as 0xAARRGGBB pixels, row by row.
bool writePng(const std::filesystem::path& file, const std::vector<std::uint32_t>& argb, int width, int height,
              std::string* error);
bool readPng(const std::filesystem::path& file, std::vector<std::uint32_t>& argb, int& width, int& height);

// Blends a colour over a rectangle of an ARGB8888 surface exactly as SDL's software renderer
// blends a translucent fill, only faster.
void blendFill(SDL_Surface* surface, const PixelRect& area, std::uint8_t r, std::uint8_t g, std::uint8_t b,
               std::uint8_t a);
// Copies w x h pixels of 0xAARRGGBB (`pitch` pixels a row) to (x, y) of an ARGB8888 surface,
// clipped to it, exactly as SDL's software blitters copy a surface with that blend mode, colour
// and alpha modulation (`rgba`: 0xRRGGBBAA; 0xFFFFFFFF modulates nothing), only faster.
void copyPixels(SDL_Surface* surface, int x, int y, const std::uint32_t* argb, int w, int h, int pitch, bool blend,
                std::uint32_t rgba);

// Rows [from, from + count) of `src` (sw x sh pixels of 0xAARRGGBB, `pitch` pixels a row) scaled
// to dw x dh, written to `out` (`outPitch` pixels a row), exactly as SDL_SoftStretchLinear scales
// the whole where SDL scales with SSE2: a scaled copy can then be laid over in strips, without a
// scratch of its full size.
void stretchLinearRows(const std::uint32_t* src, int sw, int sh, int pitch, int dw, int dh, int from, int count,
                       std::uint32_t* out, int outPitch);
// Whether the SDL here scales with that rounding (its SSE2 scaler's; its plain one rounds otherwise).
bool stretchesAsSdl();

// How a window is drawn: chosen at start (auto), or forced.
enum class DrawPath { Auto, Software, Gpu };
std::optional<DrawPath> parseDrawPath(const std::string& name);

// The auto choice, from what was found: a graphics device node, whether SDL's accelerated
// renderer is a real one (not a software rasteriser such as llvmpipe), and a full frame's cost
// of each path at the window's size. `why` goes to the log.
struct PathChoice {
  bool gpu = false;
  std::string why;
};
PathChoice choosePath(DrawPath asked, bool device, bool hardware, double gpuMs, double softwareMs);
// A GL_RENDERER string of a rasteriser that runs on the processor.
bool softwareRasteriser(const std::string& glRenderer);

class SdlRenderer : public Renderer {
 public:
  // Off-screen software drawing of every frame.
  static std::unique_ptr<SdlRenderer> software();
  // Off-screen software drawing only when a frame is asked for (a screenshot, readFrame): the
  // screen as it stands after the last frame. Headless runs need no pictures otherwise.
  static std::unique_ptr<SdlRenderer> onDemand();
  // Drawing into a window; null when the window has no usable renderer.
  static std::unique_ptr<SdlRenderer> forWindow(SDL_Window* window, DrawPath path = DrawPath::Auto);
  // Starts reading the pictures of the engine's screen before any renderer is made (while a
  // window is still being opened); the next renderer made takes them over.
  static void readAhead(Engine& engine);
  ~SdlRenderer() override;

  void render(Engine& engine) override;
  void screenBuilt(Engine& engine) override;
  bool screenshot(const std::filesystem::path& file, std::string* error) override;

  // The last drawn frame as 0xAARRGGBB pixels, row by row (tests).
  bool readFrame(std::vector<std::uint32_t>& argb, int& width, int& height);
  TextCache& text();
  // The window was uncovered or changed: the next frame shows all of it, drawn or not.
  void exposed() { presentAll_ = true; }
  // The window is drawn in software into its own surface.
  bool drawsIntoWindowSurface() const { return surfaceWindow_; }
  std::size_t textureCount() const { return textures_.size() + pictureTextures_.size(); }
  // Pictures of the screen still being decoded ahead.
  bool decoding() const { return pictures_->busy(); }

  struct Stats {
    std::uint64_t frames = 0;   // render() calls
    std::uint64_t drawn = 0;    // frames whose pixels were drawn
    std::uint64_t cleared = 0;  // drawn frames that began with a clear
    std::uint64_t partial = 0;  // drawn frames drawn again only where they changed
    std::uint64_t partialPixels = 0;   // the pixels of their changed rectangles
    std::uint64_t presented = 0;       // frames shown in the window
    std::uint64_t presentedPixels = 0;   // the pixels they updated on the window surface
    std::uint64_t textures = 0;      // textures made
    std::uint64_t uploaded = 0;      // pixels put into them
    std::uint64_t texts = 0;         // texts rasterised
    std::uint64_t pictureTakes = 0;  // pictures turned into textures
    double takeMs = 0;               // spent waiting for or decoding them on this thread
    double makeMs = 0;               // making textures
    double textMs = 0;               // rasterising texts
    double executeMs = 0;            // drawing the recorded steps
    double evictMs = 0;              // dropping what is no longer drawn
    double presentMs = 0;            // handing frames to the window system, waits for it included
  };
  const Stats& stats() const { return stats_; }
  // Tests: every texture wider or taller than `side` pixels fails to be made, as a graphics card
  // refuses one beyond its limit; 0 lifts it.
  void refuseTexturesOver(int side) { refuseOver_ = side; }
  // Tests: draws the last drawn frame again, whole, over itself; a frame drawn only where it
  // changed has then changed no pixel.
  void redrawWhole();

 private:
  struct Tex {
    // Off-screen software drawing copies from the pixels themselves; a texture is made only for a
    // copy that is turned or mirrored. A window's renderer has the texture alone.
    SDL_Texture* texture = nullptr;
    std::shared_ptr<const std::vector<std::uint32_t>> pixels;
    SDL_Surface* surface = nullptr;   // over the pixels, made for scaling them
    std::uint64_t id = 0;   // never reused, so a recorded frame can name it
    int w = 0, h = 0;
    bool opaque = false;
    std::uint64_t lastUsed = 0;
    std::size_t bytes = 0;
  };
  // One step of a recorded frame.
  struct Cmd {
    enum class Kind : std::uint8_t { Copy, Fill, Shape };
    Kind kind = Kind::Copy;
    std::uint8_t blend = 0;    // SDL_BlendMode
    std::uint8_t flip = 0;     // SDL_RendererFlip
    bool linear = false;       // scaled smoothly
    bool pivot = false;        // turns about `px, py` instead of the rectangle's centre
    bool solid = false;        // every pixel of the destination ends up opaque
    std::uint32_t rgba = 0;    // tint of a copy, colour of a fill or shape
    std::uint64_t tex = 0;     // Tex::id of a copy
    SDL_Texture* texture = nullptr;
    Tex* source = nullptr;                // of a copy, valid in the frame that recorded it
    int x = 0, y = 0, w = 0, h = 0;       // destination
    int sx = 0, sy = 0, sw = 0, sh = 0;   // source part of a copy; sw == 0: all of it
    int px = 0, py = 0;
    float angle = 0;                      // degrees clockwise, as SDL turns
    std::uint32_t first = 0, count = 0;   // a shape's vertices in verts_
    std::uint32_t idxFirst = 0, idxCount = 0;
    bool same(const Cmd& o) const;
    bool covers(int viewW, int viewH) const;
  };
  struct Frame {
    std::vector<Cmd> cmds;
    std::vector<std::uint8_t> verts;   // SDL_Vertex records, compared as bytes
    std::vector<int> idx;
    void clear();
  };

  explicit SdlRenderer(bool onDemand);
  bool ensureTarget(int w, int h);
  void draw(Engine& engine);
  void record(Engine& engine);
  std::size_t coverStart() const;
  bool sameAsDrawn(std::size_t from) const;
  static bool sameStep(const Frame& fa, const Cmd& a, const Frame& fb, const Cmd& b);
  // Every pixel the step can write, within the view.
  PixelRect stepBounds(const Frame& f, const Cmd& c) const;
  // Where the frame being recorded differs from the drawn one, when only there need be drawn.
  std::optional<PixelRect> changedRegion(std::size_t from) const;
  void execute(std::size_t from);
  void present();
  void presentSurface(const std::optional<PixelRect>& region);
  bool ensureWindowSurface(int w, int h);
  void restart(int w, int h);
  void recordObject(Engine& engine, GameObject& g);
  // Whether the object's picture or fill hides the whole view (a picture only once it is known to
  // be opaque); with `veil`, whether a plain fill nearly hides it.
  bool coversView(Engine& engine, GameObject& g, bool veil) const;
  void recordImage(const Image& img, Vec2 c, Vec2 size, float rot, bool flipX, bool flipY);
  void recordPlain(Color color, Vec2 c, Vec2 size, float rot, float cornerShare);
  void recordText(const std::string& text, float fontSize, Color color, Align align, bool bold, bool wrap, bool fit,
                  Vec2 c, Vec2 box, float scaleY, float ppu, float rot, float* textLeft = nullptr);
  void recordTextInput(Engine& engine, const TextInput& in, Vec2 c, Vec2 size, float scaleY, float ppu, float rot);
  void recordPolyline(Engine& engine, const Polyline& line);
  void recordShape(const std::uint8_t* verts, std::size_t vertexCount, const int* idx, std::size_t idxCount,
                   Color color);
  void recordCopy(Tex& t, Color tint, int x, int y, int w, int h, float rot, bool flipX, bool flipY);
  Tex* picture(const std::string& name);
  // The copy at w x h once a worker has made it; asked for once the picture rests there for two
  // frames, or at once with `now`. `pending`: a worker is making the one asked for at once.
  Tex* resting(const std::string& name, int w, int h, bool now = false, bool* pending = nullptr);
  Tex* heldTexture(const std::string& name);   // the picture's texture, shipped or standing in
  struct Rest;
  void askResting(const Rest& r);
  std::optional<Tex> make(std::vector<std::uint32_t>&& argb, int w, int h, bool opaque);
  static void release(Tex& t);
  SDL_Texture* textureOf(Tex& t);
  SDL_Surface* surfaceOf(Tex& t);
  void executeDirect(const Cmd& c, bool first);
  Tex* roundedMask(int w, int h, float radiusPx);
  Tex* textTexture(const TextLayout& layout, bool bold, float emPx, Align align, Color color);
  Tex* store(std::string key, std::vector<std::uint32_t>&& argb, int w, int h, bool opaque);
  void evict();
  void dropTexture(const std::string& key);   // of textures_, if it is there

  bool onDemand_ = false;
  int refuseOver_ = 0;
  bool clipped_ = false;               // this frame is drawn only inside clip_
  PixelRect clip_;
  bool software_ = true;               // pixels drawn by SDL's software renderer
  Camera view_;                        // the engine's camera at the pixel size drawn this frame
  SDL_Renderer* renderer_ = nullptr;
  SDL_Surface* surface_ = nullptr;   // software: what the renderer draws on
  SDL_Texture* target_ = nullptr;    // window: the game view, letterboxed when presented
  SDL_Renderer* presenter_ = nullptr;   // a software window's own, which shows surface_ through target_
  SDL_Window* window_ = nullptr;
  bool surfaceWindow_ = false;       // software into the window's surface
  SDL_Surface* windowSurface_ = nullptr;   // SDL's, as last seen
  void* windowPixels_ = nullptr;
  bool direct_ = false;              // surface_ lies over the window surface's own pixels
  PixelRect box_;                    // where the view lies in the window
  bool presentAll_ = false;
  int width_ = 0, height_ = 0;
  bool drawn_ = false;               // the target holds shown_
  bool stale_ = false;               // on demand: frames ran since the last drawing
  Engine* engine_ = nullptr;         // on demand: the engine whose screen is drawn when asked
  std::uint64_t frame_ = 0;
  std::uint64_t nextTexId_ = 1;
  std::size_t textureBytes_ = 0;
  std::unique_ptr<TextCache> text_;
  std::unique_ptr<PictureStore> pictures_;
  std::unordered_set<std::string> missing_;      // unreadable or no texture: reported once, never read again
  std::unordered_set<std::string> screenPictures_;   // every picture named by the screen's layout
  std::unordered_map<std::string, Tex> pictureTextures_;   // by picture name, at the shipped size
  struct PictureInfo {
    int w = 0, h = 0;
    bool opaque = false;
  };
  std::unordered_map<std::string, PictureInfo> info_;      // every picture decoded so far
  float readScale_ = 1;                                     // the window's pixels to the view's
  std::uint32_t readAheadScene_ = 0;                        // the screen whose pictures were asked for
  std::unordered_map<std::string, Tex> textures_;          // texts, rounded masks, resting pictures
  struct Rest {
    std::string name;
    int w = 0, h = 0;
    std::uint64_t lastSeen = 0;   // the last frame that drew the picture at this size
    bool asked = false;           // a worker makes it
    bool failed = false;          // the copy could not be made: not asked for again
    bool early = false;           // asked for before it rested, the picture left out meanwhile
  };
  std::unordered_map<std::string, Rest> rests_;            // by the key its texture will have
  std::vector<std::string> early_;                         // of rests_, asked for in this frame at once
  // Pictures whose shipped copy was let go for a copy at a resting size: that copy's key.
  std::unordered_map<std::string, std::string> standIns_;
  // Whether the picture is there to draw, shipped or a copy standing in for it.
  bool held(const std::string& name) const {
    const auto s = standIns_.find(name);
    return pictureTextures_.count(name) || (s != standIns_.end() && textures_.count(s->second));
  }
  std::vector<GameObject*> list_;
  Frame next_;    // the frame being recorded
  Frame shown_;   // the frame the target holds
  std::vector<std::uint32_t> strip_;   // rows of a scaled copy on their way to the frame
  bool queued_ = false;              // SDL holds drawing not yet done on surface_
  std::size_t shownFrom_ = 0;   // its first drawn step: those before lie under a cover
  bool shownIncomplete_ = false;   // a picture still being read was left out of it
  bool incomplete_ = false;        // the same, of the frame being recorded
  bool veiled_ = false;            // the object being recorded lies under a veil
  Stats stats_;
};

}  // namespace px::sdl
