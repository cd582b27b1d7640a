#include "platform/sdl/renderer.h"

#include <SDL.h>
#include <SDL_image.h>
#include <stb_image_resize.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/log.h"
#include "platform/package.h"
#include "platform/widgets.h"

namespace px::sdl {
namespace {

constexpr std::uint64_t kKeepFrames = 120;           // unused textures go after about two seconds
constexpr std::size_t kTextureBudget = 48u << 20;    // and the oldest go first past this many bytes

std::uint8_t byte(float v) { return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.f, 1.f) * 255.f)); }

SDL_Surface* newArgb(int w, int h) { return SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888); }

bool allOpaque(const SDL_Surface* s) {
  for (int y = 0; y < s->h; ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(static_cast<const std::uint8_t*>(s->pixels) + y * s->pitch);
    for (int x = 0; x < s->w; ++x) {
      if ((row[x] >> 24) != 0xFF) return false;
    }
  }
  return true;
}

}  // namespace

PixelRect letterbox(int windowW, int windowH, int viewW, int viewH) {
  if (windowW <= 0 || windowH <= 0 || viewW <= 0 || viewH <= 0) return {0, 0, viewW, viewH};
  const double s = std::min(static_cast<double>(windowW) / viewW, static_cast<double>(windowH) / viewH);
  const int w = std::max(1, static_cast<int>(std::lround(viewW * s)));
  const int h = std::max(1, static_cast<int>(std::lround(viewH * s)));
  return {(windowW - w) / 2, (windowH - h) / 2, w, h};
}

Vec2 windowToView(const PixelRect& box, Vec2 p, int viewW, int viewH) {
  if (box.w <= 0 || box.h <= 0) return {0, 0};
  const float x = (p.x - static_cast<float>(box.x)) * static_cast<float>(viewW) / static_cast<float>(box.w);
  const float y = (p.y - static_cast<float>(box.y)) * static_cast<float>(viewH) / static_cast<float>(box.h);
  return {std::clamp(x, 0.f, static_cast<float>(viewW)), std::clamp(y, 0.f, static_cast<float>(viewH))};
}

std::filesystem::path SdlRenderer::asset(const char* kind, const char* name) { return px::asset(kind, name); }

std::unique_ptr<SdlRenderer> SdlRenderer::software() { return std::unique_ptr<SdlRenderer>(new SdlRenderer()); }

std::unique_ptr<SdlRenderer> SdlRenderer::forWindow(SDL_Window* window) {
  // The game view is scaled into the window: smooth, not blocky.
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
  SDL_Renderer* r = SDL_CreateRenderer(window, -1, SDL_RENDERER_TARGETTEXTURE | SDL_RENDERER_PRESENTVSYNC);
  if (!r) r = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE | SDL_RENDERER_TARGETTEXTURE);
  if (!r) {
    log::line(std::string("No renderer for the window: ") + SDL_GetError());
    return nullptr;
  }
  auto out = std::unique_ptr<SdlRenderer>(new SdlRenderer());
  out->renderer_ = r;
  out->window_ = window;
  SDL_RendererInfo info;
  if (SDL_GetRendererInfo(r, &info) == 0) log::line(std::string("Window renderer: ") + info.name);
  return out;
}

SdlRenderer::~SdlRenderer() {
  for (auto& [k, t] : textures_) SDL_DestroyTexture(t.texture);
  for (auto& [k, p] : pictures_) SDL_FreeSurface(p.surface);
  if (target_) SDL_DestroyTexture(target_);
  if (renderer_) SDL_DestroyRenderer(renderer_);
  if (surface_) SDL_FreeSurface(surface_);
}

bool SdlRenderer::ensureTarget(int w, int h) {
  if (w <= 0 || h <= 0) return false;
  if (w == width_ && h == height_ && renderer_ && (surface_ || target_)) return true;
  // A new size starts from empty texture tables: textures belong to one renderer.
  for (auto& [k, t] : textures_) SDL_DestroyTexture(t.texture);
  textures_.clear();
  textureBytes_ = 0;
  width_ = w;
  height_ = h;
  if (window_) {
    if (target_) SDL_DestroyTexture(target_);
    target_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, w, h);
    if (!target_) log::line(std::string("No game view texture: ") + SDL_GetError());
    return target_ != nullptr;
  }
  if (renderer_) SDL_DestroyRenderer(renderer_);
  if (surface_) SDL_FreeSurface(surface_);
  surface_ = newArgb(w, h);
  renderer_ = surface_ ? SDL_CreateSoftwareRenderer(surface_) : nullptr;
  if (!renderer_) log::line(std::string("No software renderer: ") + SDL_GetError());
  return renderer_ != nullptr;
}

void SdlRenderer::render(Engine& engine) {
  const Camera& cam = engine.camera();
  if (!ensureTarget(cam.widthPx, cam.heightPx)) return;
  if (target_) SDL_SetRenderTarget(renderer_, target_);
  const Color bg = cam.background;
  SDL_SetRenderDrawColor(renderer_, byte(bg.r), byte(bg.g), byte(bg.b), 255);
  SDL_RenderClear(renderer_);
  SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
  engine.drawList(list_);
  for (GameObject* g : list_) drawObject(engine, *g);
  if (target_) {
    int ww = 0, wh = 0;
    SDL_SetRenderTarget(renderer_, nullptr);
    SDL_GetRendererOutputSize(renderer_, &ww, &wh);
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    const PixelRect box = letterbox(ww, wh, width_, height_);
    const SDL_Rect dst{box.x, box.y, box.w, box.h};
    SDL_RenderCopy(renderer_, target_, nullptr, &dst);
    SDL_RenderPresent(renderer_);
  } else {
    SDL_RenderFlush(renderer_);
  }
  drawn_ = true;
  ++frame_;
  text_.endFrame();
  evict();
}

void SdlRenderer::drawObject(Engine& engine, GameObject& g) {
  const Camera& cam = engine.camera();
  const float ppu = cam.pixelsPerUnit();
  const Vec3 p = g.position();
  const Vec3 s = g.lossyScale();
  const Vec2 c = cam.worldToScreen({p.x, p.y});
  const Vec2 size{std::fabs(g.size.x * s.x) * ppu, std::fabs(g.size.y * s.y) * ppu};
  const float rot = g.rotation();
  for (const auto& comp : g.components()) {
    Component* k = comp.get();
    if (!k->enabled) continue;
    if (auto* img = dynamic_cast<Image*>(k)) {
      drawImage(*img, c, size, rot, s.x < 0, s.y < 0);
    } else if (auto* bar = dynamic_cast<ProgressBar*>(k)) {
      drawPlain(bar->back, c, size, rot, 0.5f);
      const float v = std::clamp(bar->normalised(), 0.f, 1.f);
      if (v > 0) {
        // The fill grows from the left end; its centre moves along the bar's own axis.
        const float shift = (size.x * v - size.x) / 2.f;
        const float rad = rot * kPi / 180.f;
        const Vec2 fc{c.x + shift * std::cos(rad), c.y - shift * std::sin(rad)};
        drawPlain(bar->fill, fc, {size.x * v, size.y}, rot, 0.5f);
      }
    } else if (auto* t = dynamic_cast<Text*>(k)) {
      drawText(t->text, t->fontSize * cam.textScale, t->color, t->align, t->bold, t->wrap, c, size, std::fabs(s.y),
               ppu, rot);
    } else if (auto* in = dynamic_cast<TextInput*>(k)) {
      drawTextInput(engine, *in, c, size, std::fabs(s.y), ppu, rot);
    } else if (auto* line = dynamic_cast<Polyline*>(k)) {
      drawPolyline(engine, *line);
    }
  }
}

void SdlRenderer::copy(const Tex& t, Color tint, int x, int y, int w, int h, float rot, bool flipX, bool flipY) {
  const std::uint8_t a = byte(tint.a);
  if (a == 0) return;
  SDL_SetTextureColorMod(t.texture, byte(tint.r), byte(tint.g), byte(tint.b));
  SDL_SetTextureAlphaMod(t.texture, a);
  SDL_SetTextureBlendMode(t.texture, (t.opaque && a == 255) ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
  const SDL_Rect dst{x, y, w, h};
  const int flip = (flipX ? SDL_FLIP_HORIZONTAL : 0) | (flipY ? SDL_FLIP_VERTICAL : 0);
  if (std::fabs(rot) < 0.01f && flip == 0) {
    SDL_RenderCopy(renderer_, t.texture, nullptr, &dst);
  } else {
    // SDL turns clockwise; the world's positive angle turns counter-clockwise on screen.
    SDL_RenderCopyEx(renderer_, t.texture, nullptr, &dst, -static_cast<double>(rot), nullptr,
                     static_cast<SDL_RendererFlip>(flip));
  }
}

void SdlRenderer::drawImage(const Image& img, Vec2 c, Vec2 size, float rot, bool flipX, bool flipY) {
  if (img.color.a <= 0 || size.x < 0.5f || size.y < 0.5f) return;
  Picture* pic = img.picture.empty() ? nullptr : picture(img.picture);
  if (!pic || !pic->surface) {
    drawPlain(img.color, c, size, rot, img.cornerRadius);
    return;
  }
  Vec2 drawn = size;
  if (img.preserveAspect) {
    const float aspect = static_cast<float>(pic->surface->w) / static_cast<float>(pic->surface->h);
    if (size.x / size.y > aspect) drawn.x = size.y * aspect;
    else drawn.y = size.x / aspect;
  }
  const int w = std::max(1, static_cast<int>(std::lround(drawn.x)));
  const int h = std::max(1, static_cast<int>(std::lround(drawn.y)));
  Tex* t = scaledPicture(img.picture, *pic, w, h);
  if (!t) return;
  copy(*t, img.color, static_cast<int>(std::lround(c.x - static_cast<float>(w) / 2.f)),
       static_cast<int>(std::lround(c.y - static_cast<float>(h) / 2.f)), w, h, rot, flipX, flipY);
}

void SdlRenderer::drawPlain(Color color, Vec2 c, Vec2 size, float rot, float cornerShare) {
  const std::uint8_t a = byte(color.a);
  if (a == 0 || size.x < 0.5f || size.y < 0.5f) return;
  const int w = std::max(1, static_cast<int>(std::lround(size.x)));
  const int h = std::max(1, static_cast<int>(std::lround(size.y)));
  const int x = static_cast<int>(std::lround(c.x - static_cast<float>(w) / 2.f));
  const int y = static_cast<int>(std::lround(c.y - static_cast<float>(h) / 2.f));
  if (cornerShare > 0) {
    const float radius = std::min(cornerShare, 0.5f) * static_cast<float>(std::min(w, h));
    if (Tex* t = roundedMask(w, h, radius)) copy(*t, color, x, y, w, h, rot, false, false);
    return;
  }
  if (std::fabs(rot) < 0.01f) {
    SDL_SetRenderDrawColor(renderer_, byte(color.r), byte(color.g), byte(color.b), a);
    SDL_SetRenderDrawBlendMode(renderer_, a == 255 ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
    const SDL_Rect r{x, y, w, h};
    SDL_RenderFillRect(renderer_, &r);
    SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
    return;
  }
  const float rad = rot * kPi / 180.f;
  const float cs = std::cos(rad), sn = std::sin(rad);
  const SDL_Color col{byte(color.r), byte(color.g), byte(color.b), a};
  SDL_Vertex v[4];
  const float hx = size.x / 2, hy = size.y / 2;
  const float corners[4][2] = {{-hx, -hy}, {hx, -hy}, {hx, hy}, {-hx, hy}};   // y up
  for (int i = 0; i < 4; ++i) {
    const float wx = corners[i][0] * cs - corners[i][1] * sn;
    const float wy = corners[i][0] * sn + corners[i][1] * cs;
    v[i] = SDL_Vertex{SDL_FPoint{c.x + wx, c.y - wy}, col, SDL_FPoint{0, 0}};
  }
  const int idx[6] = {0, 1, 2, 0, 2, 3};
  SDL_RenderGeometry(renderer_, nullptr, v, 4, idx, 6);
}

void SdlRenderer::drawText(const std::string& text, float fontSize, Color color, Align align, bool bold, bool wrap,
                           Vec2 c, Vec2 box, float scaleY, float ppu, float rot, float* textLeft) {
  if (text.empty() || color.a <= 0 || !text_.valid()) return;
  Font& font = text_.font(bold);
  const float lineHeightPx = fontSize / 100.f * scaleY * ppu;
  if (lineHeightPx < 1.f) return;
  const float emPx = std::round(lineHeightPx * font.unitsPerEm() / font.lineUnits() * 4.f) / 4.f;
  const float wrapEm = (wrap && box.x > 0) ? box.x / emPx : 0.f;
  const TextLayout& layout = text_.layout(text, bold, wrapEm);
  Tex* t = textTexture(layout, bold, emPx, align, color);
  if (!t) return;
  // The picture has a 2-pixel margin; its lines are aligned inside it already.
  float left = c.x - static_cast<float>(t->w) / 2.f;
  if (box.x > 0 && align == Align::Left) left = c.x - box.x / 2.f - 2.f;
  if (box.x > 0 && align == Align::Right) left = c.x + box.x / 2.f - static_cast<float>(t->w) + 2.f;
  const int x = static_cast<int>(std::lround(left));
  const int y = static_cast<int>(std::lround(c.y - static_cast<float>(t->h) / 2.f));
  if (textLeft) *textLeft = left + 2.f;
  const Color tint{1, 1, 1, color.a};
  if (std::fabs(rot) < 0.01f) {
    copy(*t, tint, x, y, t->w, t->h, 0, false, false);
    return;
  }
  // Turn about the box centre, not the picture's.
  const std::uint8_t a = byte(color.a);
  SDL_SetTextureColorMod(t->texture, 255, 255, 255);
  SDL_SetTextureAlphaMod(t->texture, a);
  SDL_SetTextureBlendMode(t->texture, SDL_BLENDMODE_BLEND);
  const SDL_Rect dst{x, y, t->w, t->h};
  const SDL_Point pivot{static_cast<int>(std::lround(c.x)) - x, static_cast<int>(std::lround(c.y)) - y};
  SDL_RenderCopyEx(renderer_, t->texture, nullptr, &dst, -static_cast<double>(rot), &pivot, SDL_FLIP_NONE);
}

void SdlRenderer::drawTextInput(Engine& engine, const TextInput& in, Vec2 c, Vec2 size, float scaleY, float ppu,
                                float rot) {
  drawPlain(Color{1, 1, 1, 0.92f}, c, size, rot, 0.2f);
  const float pad = std::min(size.x, size.y) * 0.25f;
  const Vec2 inner{std::max(0.f, size.x - 2 * pad), size.y};
  const bool empty = in.text.empty();
  const Color col = empty ? in.placeholderColor : in.color;
  float left = c.x + inner.x / 2.f;
  const std::string& shown = empty ? in.placeholder : in.text;
  // Typed Persian runs right to left: the line sits at the right edge and grows leftwards.
  const float fontSize = in.fontSize * engine.camera().textScale;
  drawText(shown, fontSize, col, Align::Right, false, false, c, inner, scaleY, ppu, rot, &left);
  if (in.focused && std::fmod(engine.time(), 1.0) < 0.5) {
    // Beside the placeholder, not over its first letter.
    const float caretX = empty ? c.x + inner.x / 2.f + 3.f : left - 2.f;
    const float h = fontSize / 100.f * scaleY * ppu * 0.8f;
    drawPlain(in.color, {caretX, c.y}, {2.f, h}, 0, 0);
  }
}

void SdlRenderer::drawPolyline(Engine& engine, const Polyline& line) {
  const auto& pts = line.points();
  if (pts.empty() || line.color.a <= 0) return;
  const Camera& cam = engine.camera();
  const float half = std::max(0.5f, line.width * cam.pixelsPerUnit() / 2.f);
  const SDL_Color col{byte(line.color.r), byte(line.color.g), byte(line.color.b), byte(line.color.a)};
  std::vector<SDL_Vertex> v;
  std::vector<int> idx;
  auto vert = [&](Vec2 p) {
    v.push_back(SDL_Vertex{SDL_FPoint{p.x, p.y}, col, SDL_FPoint{0, 0}});
    return static_cast<int>(v.size()) - 1;
  };
  std::vector<Vec2> s;
  s.reserve(pts.size());
  for (const Vec3& p : pts) s.push_back(cam.worldToScreen(p.xy()));
  for (std::size_t i = 0; i + 1 < s.size(); ++i) {
    const Vec2 d = s[i + 1] - s[i];
    const float len = d.length();
    if (len < 1e-3f) continue;
    const Vec2 n{-d.y / len * half, d.x / len * half};
    const int a = vert(s[i] + n), b = vert(s[i] - n), c2 = vert(s[i + 1] - n), d2 = vert(s[i + 1] + n);
    idx.insert(idx.end(), {a, b, c2, a, c2, d2});
  }
  // Round joins and ends.
  constexpr int kSides = 12;
  for (const Vec2& p : s) {
    const int centre = vert(p);
    for (int k = 0; k < kSides; ++k) {
      const float a0 = 2 * kPi * static_cast<float>(k) / kSides, a1 = 2 * kPi * static_cast<float>(k + 1) / kSides;
      const int i0 = vert({p.x + half * std::cos(a0), p.y + half * std::sin(a0)});
      const int i1 = vert({p.x + half * std::cos(a1), p.y + half * std::sin(a1)});
      idx.insert(idx.end(), {centre, i0, i1});
    }
  }
  SDL_RenderGeometry(renderer_, nullptr, v.data(), static_cast<int>(v.size()), idx.data(), static_cast<int>(idx.size()));
}

SdlRenderer::Picture* SdlRenderer::picture(const std::string& name) {
  auto it = pictures_.find(name);
  if (it == pictures_.end()) {
    Picture p;
    const std::filesystem::path file = px::asset("pictures", name + ".png");
    if (SDL_Surface* raw = IMG_Load(file.string().c_str())) {
      p.surface = SDL_ConvertSurfaceFormat(raw, SDL_PIXELFORMAT_ARGB8888, 0);
      SDL_FreeSurface(raw);
    }
    if (p.surface) p.opaque = allOpaque(p.surface);
    else log::line("Picture missing or unreadable: " + file.string() + " (" + IMG_GetError() + ")");
    it = pictures_.emplace(name, p).first;
  }
  it->second.lastUsed = frame_;
  return &it->second;
}

SdlRenderer::Tex* SdlRenderer::store(std::string key, SDL_Surface* argb, bool opaque) {
  if (!argb) return nullptr;
  SDL_Texture* tex = SDL_CreateTextureFromSurface(renderer_, argb);
  Tex t;
  t.texture = tex;
  t.w = argb->w;
  t.h = argb->h;
  t.opaque = opaque;
  t.lastUsed = frame_;
  t.bytes = static_cast<std::size_t>(argb->w) * static_cast<std::size_t>(argb->h) * 4;
  SDL_FreeSurface(argb);
  if (!tex) {
    log::line(std::string("Texture not made: ") + SDL_GetError());
    return nullptr;
  }
  textureBytes_ += t.bytes;
  auto [it, added] = textures_.insert_or_assign(std::move(key), t);
  return &it->second;
}

SdlRenderer::Tex* SdlRenderer::scaledPicture(const std::string& name, Picture& p, int w, int h) {
  std::string key = "p:" + name + ":" + std::to_string(w) + "x" + std::to_string(h);
  if (auto it = textures_.find(key); it != textures_.end()) {
    it->second.lastUsed = frame_;
    return &it->second;
  }
  w = std::min(w, 4096);
  h = std::min(h, 4096);
  SDL_Surface* out = newArgb(w, h);
  if (!out) return nullptr;
  SDL_Surface* src = p.surface;
  if (src->w == w && src->h == h) {
    SDL_BlitSurface(src, nullptr, out, nullptr);
  } else {
    // ARGB8888 words are B, G, R, A in memory: alpha is channel 3.
    stbir_resize_uint8_srgb(static_cast<const unsigned char*>(src->pixels), src->w, src->h, src->pitch,
                            static_cast<unsigned char*>(out->pixels), w, h, out->pitch, 4, 3, 0);
  }
  return store(std::move(key), out, p.opaque);
}

SdlRenderer::Tex* SdlRenderer::roundedMask(int w, int h, float radius) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "r:%dx%d:%.1f", w, h, static_cast<double>(radius));
  std::string key = buf;
  if (auto it = textures_.find(key); it != textures_.end()) {
    it->second.lastUsed = frame_;
    return &it->second;
  }
  SDL_Surface* out = newArgb(w, h);
  if (!out) return nullptr;
  const float hx = static_cast<float>(w) / 2.f, hy = static_cast<float>(h) / 2.f;
  for (int y = 0; y < h; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(out->pixels) + y * out->pitch);
    for (int x = 0; x < w; ++x) {
      // Signed distance to the rounded rectangle at the pixel centre, for a one-pixel soft edge.
      const float qx = std::fabs(static_cast<float>(x) + 0.5f - hx) - (hx - radius);
      const float qy = std::fabs(static_cast<float>(y) + 0.5f - hy) - (hy - radius);
      const float ox = std::max(qx, 0.f), oy = std::max(qy, 0.f);
      const float d = std::sqrt(ox * ox + oy * oy) + std::min(std::max(qx, qy), 0.f) - radius;
      const float cover = std::clamp(0.5f - d, 0.f, 1.f);
      row[x] = (static_cast<std::uint32_t>(std::lround(cover * 255.f)) << 24) | 0xFFFFFFu;
    }
  }
  return store(std::move(key), out, false);
}

SdlRenderer::Tex* SdlRenderer::textTexture(const TextLayout& layout, bool bold, float emPx, Align align, Color color) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "t:%llu:%.2f:%d:%02x%02x%02x", static_cast<unsigned long long>(layout.id),
                static_cast<double>(emPx), static_cast<int>(align), byte(color.r), byte(color.g), byte(color.b));
  std::string key = buf;
  if (auto it = textures_.find(key); it != textures_.end()) {
    it->second.lastUsed = frame_;
    return &it->second;
  }
  const TextBitmap bmp = text_.font(bold).rasterise(layout, emPx, align);
  if (bmp.width <= 0 || bmp.height <= 0) return nullptr;
  SDL_Surface* out = newArgb(bmp.width, bmp.height);
  if (!out) return nullptr;
  // The colour is baked in so an unchanged text is a plain blended copy, without modulation.
  const std::uint32_t rgb = (static_cast<std::uint32_t>(byte(color.r)) << 16) |
                            (static_cast<std::uint32_t>(byte(color.g)) << 8) | byte(color.b);
  for (int y = 0; y < bmp.height; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(out->pixels) + y * out->pitch);
    const std::uint8_t* a = bmp.alpha.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(bmp.width);
    for (int x = 0; x < bmp.width; ++x) row[x] = (static_cast<std::uint32_t>(a[x]) << 24) | rgb;
  }
  return store(std::move(key), out, false);
}

void SdlRenderer::evict() {
  if (frame_ % 30 == 0) {
    for (auto it = textures_.begin(); it != textures_.end();) {
      if (frame_ - it->second.lastUsed > kKeepFrames) {
        textureBytes_ -= it->second.bytes;
        SDL_DestroyTexture(it->second.texture);
        it = textures_.erase(it);
      } else {
        ++it;
      }
    }
    for (auto it = pictures_.begin(); it != pictures_.end();) {
      // Missing pictures stay, so they are reported once.
      if (it->second.surface && frame_ - it->second.lastUsed > 10 * kKeepFrames) {
        SDL_FreeSurface(it->second.surface);
        it = pictures_.erase(it);
      } else {
        ++it;
      }
    }
  }
  while (textureBytes_ > kTextureBudget) {
    auto oldest = textures_.end();
    for (auto it = textures_.begin(); it != textures_.end(); ++it) {
      if (it->second.lastUsed == frame_ - 1) continue;   // drawn this frame
      if (oldest == textures_.end() || it->second.lastUsed < oldest->second.lastUsed) oldest = it;
    }
    if (oldest == textures_.end()) break;
    textureBytes_ -= oldest->second.bytes;
    SDL_DestroyTexture(oldest->second.texture);
    textures_.erase(oldest);
  }
}

bool SdlRenderer::readFrame(std::vector<std::uint32_t>& argb, int& width, int& height) {
  if (!drawn_ || !renderer_) return false;
  width = width_;
  height = height_;
  argb.assign(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_), 0);
  if (surface_) {
    for (int y = 0; y < height_; ++y) {
      const auto* row = reinterpret_cast<const std::uint32_t*>(static_cast<const std::uint8_t*>(surface_->pixels) +
                                                               y * surface_->pitch);
      std::copy(row, row + width_, argb.begin() + static_cast<long>(y) * width_);
    }
    return true;
  }
  SDL_SetRenderTarget(renderer_, target_);
  const int rc = SDL_RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_ARGB8888, argb.data(), width_ * 4);
  SDL_SetRenderTarget(renderer_, nullptr);
  return rc == 0;
}

bool SdlRenderer::screenshot(const std::filesystem::path& file, std::string* error) {
  std::vector<std::uint32_t> px;
  int w = 0, h = 0;
  if (!readFrame(px, w, h)) {
    if (error) *error = "no frame drawn yet";
    return false;
  }
  for (auto& v : px) v |= 0xFF000000u;   // the frame is opaque; a PNG viewer should not see holes
  return writePng(file, px, w, h, error);
}

bool readPng(const std::filesystem::path& file, std::vector<std::uint32_t>& argb, int& width, int& height) {
  SDL_Surface* raw = IMG_Load(file.string().c_str());
  if (!raw) return false;
  SDL_Surface* s = SDL_ConvertSurfaceFormat(raw, SDL_PIXELFORMAT_ARGB8888, 0);
  SDL_FreeSurface(raw);
  if (!s) return false;
  width = s->w;
  height = s->h;
  argb.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  for (int y = 0; y < height; ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(static_cast<const std::uint8_t*>(s->pixels) + y * s->pitch);
    std::copy(row, row + width, argb.begin() + static_cast<long>(y) * width);
  }
  SDL_FreeSurface(s);
  return true;
}

bool writePng(const std::filesystem::path& file, const std::vector<std::uint32_t>& argb, int w, int h,
              std::string* error) {
  if (w <= 0 || h <= 0 || argb.size() < static_cast<std::size_t>(w) * static_cast<std::size_t>(h)) {
    if (error) *error = "no pixels";
    return false;
  }
  SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<std::uint32_t*>(argb.data()), w, h, 32, w * 4,
                                                      SDL_PIXELFORMAT_ARGB8888);
  if (!s) {
    if (error) *error = SDL_GetError();
    return false;
  }
  const int rc = IMG_SavePNG(s, file.string().c_str());
  SDL_FreeSurface(s);
  if (rc != 0) {
    if (error) *error = std::string("cannot write ") + file.string() + ": " + IMG_GetError();
    return false;
  }
  return true;
}

}  // namespace px::sdl
