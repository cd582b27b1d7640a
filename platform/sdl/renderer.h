#pragma once
// Draws the engine's draw list with SDL's 2D renderer: off-screen in software (headless runs,
// tests, benchmarks) or into a window, where the game view is letterboxed at its own size.
// Pictures and texts are kept as textures at the pixel size they are drawn at, so a frame in
// which nothing changed only copies pixels.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/engine.h"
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

class SdlRenderer : public Renderer {
 public:
  // Off-screen software drawing.
  static std::unique_ptr<SdlRenderer> software();
  // Drawing into a window; null when the window has no usable renderer.
  static std::unique_ptr<SdlRenderer> forWindow(SDL_Window* window);
  ~SdlRenderer() override;

  void render(Engine& engine) override;
  bool screenshot(const std::filesystem::path& file, std::string* error) override;

  // The last drawn frame as 0xAARRGGBB pixels, row by row (tests).
  bool readFrame(std::vector<std::uint32_t>& argb, int& width, int& height);
  TextCache& text() { return text_; }
  std::size_t textureCount() const { return textures_.size(); }

 private:
  struct Picture {
    SDL_Surface* surface = nullptr;   // null: missing, drawn as a plain rectangle
    bool opaque = false;
    std::uint64_t lastUsed = 0;
  };
  struct Tex {
    SDL_Texture* texture = nullptr;
    int w = 0, h = 0;
    bool opaque = false;
    std::uint64_t lastUsed = 0;
    std::size_t bytes = 0;
  };

  SdlRenderer() : text_(asset("fonts", "Vazirmatn-Regular.ttf"), asset("fonts", "Vazirmatn-Bold.ttf")) {}
  static std::filesystem::path asset(const char* kind, const char* name);
  bool ensureTarget(int w, int h);
  void drawObject(Engine& engine, GameObject& g);
  void drawImage(const Image& img, Vec2 c, Vec2 size, float rot, bool flipX, bool flipY);
  void drawPlain(Color color, Vec2 c, Vec2 size, float rot, float cornerShare);
  void drawText(const std::string& text, float fontSize, Color color, Align align, bool bold, bool wrap, Vec2 c,
                Vec2 box, float scaleY, float ppu, float rot, float* textLeft = nullptr);
  void drawTextInput(Engine& engine, const TextInput& in, Vec2 c, Vec2 size, float scaleY, float ppu, float rot);
  void drawPolyline(const Polyline& line);
  void copy(const Tex& t, Color tint, int x, int y, int w, int h, float rot, bool flipX, bool flipY);
  Picture* picture(const std::string& name);
  Tex* scaledPicture(const std::string& name, Picture& p, int w, int h);
  Tex* roundedMask(int w, int h, float radiusPx);
  Tex* textTexture(const TextLayout& layout, bool bold, float emPx, Align align, Color color);
  Tex* store(std::string key, SDL_Surface* argb, bool opaque);
  void evict();

  Camera view_;                      // the engine's camera at the pixel size drawn this frame
  SDL_Renderer* renderer_ = nullptr;
  SDL_Surface* surface_ = nullptr;   // software: what the renderer draws on
  SDL_Texture* target_ = nullptr;    // window: the game view, letterboxed when presented
  SDL_Window* window_ = nullptr;
  int width_ = 0, height_ = 0;
  bool drawn_ = false;
  std::uint64_t frame_ = 0;
  std::size_t textureBytes_ = 0;
  TextCache text_;
  std::unordered_map<std::string, Picture> pictures_;
  std::unordered_map<std::string, Tex> textures_;
  std::vector<GameObject*> list_;
};

}  // namespace px::sdl
