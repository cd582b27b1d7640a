#include "platform/sdl/renderer.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <optional>
#ifdef __linux__
#include <unistd.h>
#endif

#include "platform/log.h"
#include "platform/package.h"
#include "platform/threads.h"
#include "platform/widgets.h"

namespace px::sdl {
namespace {

constexpr std::uint64_t kKeepFrames = 120;           // unused textures go after about two seconds
constexpr std::size_t kTextureBudget = 32u << 20;    // and the oldest go first past this many bytes
// A texture this large, such as the background of the last level, goes once a frame leaves it out.
constexpr std::size_t kLargeTexture = 1u << 20;
constexpr std::size_t kStripPixels = 16384;   // a scaled blended copy's rows laid over at a time
constexpr int kLargestTurned = 4096;                 // a turned copy is drawn whole, so keep it sane
constexpr int kLargestResting = 2048;                // beyond this a picture is scaled as it is drawn
constexpr std::size_t kReadAheadBudget = 10u << 20;  // pictures read ahead and not shown yet
constexpr std::size_t kWindowReadAheadBudget = 3u << 20;   // the same for a window drawn larger than the view
constexpr std::uint8_t kVeilAlpha = 230;              // a fill this opaque hides what lies under it
// In a window, a picture this large keeps only its copy at the size it rests at once that is made.
constexpr std::size_t kRestingOnly = 256u << 10;

std::uint8_t byte(float v) { return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.f, 1.f) * 255.f)); }

std::uint32_t pack(Color c, std::uint8_t a) {
  return (static_cast<std::uint32_t>(byte(c.r)) << 24) | (static_cast<std::uint32_t>(byte(c.g)) << 16) |
         (static_cast<std::uint32_t>(byte(c.b)) << 8) | a;
}
std::uint8_t red(std::uint32_t v) { return static_cast<std::uint8_t>(v >> 24); }
std::uint8_t green(std::uint32_t v) { return static_cast<std::uint8_t>(v >> 16); }
std::uint8_t blue(std::uint32_t v) { return static_cast<std::uint8_t>(v >> 8); }
std::uint8_t alpha(std::uint32_t v) { return static_cast<std::uint8_t>(v); }

SDL_Surface* newArgb(int w, int h) { return SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888); }

// Workers that read pictures ahead: a core is left to the frames, and three are enough for the
// largest screen to be read within a frame or two.
int pictureWorkers() {
#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
  return 0;   // a page without threads reads each picture when it is first drawn
#else
  // Counted among the processors the process may run on: pinned to two, three workers took the
  // frame's processor (and the display server's) while the first screen opened.
  return std::clamp(usableCores() - 1, 1, 3);
#endif
}

// Adds the time of its scope to a figure of the renderer's stats.
class Timed {
 public:
  explicit Timed(double& into) : into_(into), t0_(std::chrono::steady_clock::now()) {}
  ~Timed() { into_ += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0_).count(); }
  Timed(const Timed&) = delete;
  Timed& operator=(const Timed&) = delete;

 private:
  double& into_;
  std::chrono::steady_clock::time_point t0_;
};

// Loops over pixels are also built for AVX2, which the program picks when it loads where the
// processor has it: they then blend eight pixels at a time.
#if defined(__x86_64__) && defined(__linux__) && defined(__GNUC__) && !defined(__clang__)
#define PX_PIXEL_LOOP __attribute__((target_clones("avx2", "default"), optimize("vect-cost-model=dynamic")))
#else
#define PX_PIXEL_LOOP
#endif

// x / 255 for x <= 255 * 255, as SDL's blending divides.
inline std::uint32_t div255(std::uint32_t x) { return (x + 1 + (x >> 8)) >> 8; }

}  // namespace

PX_PIXEL_LOOP void blendFill(SDL_Surface* s, const PixelRect& area, std::uint8_t r, std::uint8_t g, std::uint8_t b,
               std::uint8_t a) {
  const SDL_Rect want{area.x, area.y, area.w, area.h};
  SDL_Rect clip;
  if (!SDL_IntersectRect(&want, &s->clip_rect, &clip)) return;
  // SDL's own blend of a fill, to the bit: the colour is premultiplied, then each channel is
  // v * (255 - a) / 255 plus it. Two channels at a time in one word, which compilers vectorise.
  const std::uint32_t inva = 255u - a;
  const std::uint32_t addRB = (div255(std::uint32_t{r} * a) << 16) | div255(std::uint32_t{b} * a);
  const std::uint32_t addAG = (std::uint32_t{a} << 16) | div255(std::uint32_t{g} * a);
  // Copies the loops can keep in registers: the pixels could otherwise alias them.
  const int x0 = clip.x, y0 = clip.y, w = clip.w, h = clip.h, pitch = s->pitch;
  auto* base = static_cast<std::uint8_t*>(s->pixels);
  for (int y = y0; y < y0 + h; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(base + static_cast<std::ptrdiff_t>(y) * pitch) + x0;
    for (int x = 0; x < w; ++x) {
      const std::uint32_t p = row[x];
      std::uint32_t rb = (p & 0x00FF00FFu) * inva;
      std::uint32_t ag = ((p >> 8) & 0x00FF00FFu) * inva;
      rb = ((rb + 0x00010001u + ((rb >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
      ag = ((ag + 0x00010001u + ((ag >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
      row[x] = (rb + addRB) | ((ag + addAG) << 8);
    }
  }
}

namespace {

// One row blended as SDL's per-pixel alpha blitter of 32-bit pixels does it on x86: each colour
// channel is s * a / 256 plus d * (255 - a) / 256, rounded down apiece, and alpha likewise with
// 255 for a; a clear pixel leaves d, an opaque one replaces it. Branch-free, so it vectorises.
PX_PIXEL_LOOP void blendRow(std::uint32_t* __restrict dst, const std::uint32_t* __restrict src, int n) {
  for (int i = 0; i < n; ++i) {
    const std::uint32_t s = src[i], d = dst[i];
    const std::uint32_t a = s >> 24, na = 255u - a;
    const std::uint32_t rb = ((((s & 0x00FF00FFu) * a) >> 8) & 0x00FF00FFu) + ((((d & 0x00FF00FFu) * na) >> 8) & 0x00FF00FFu);
    const std::uint32_t g = ((((s >> 8) & 0xFFu) * a) >> 8) + ((((d >> 8) & 0xFFu) * na) >> 8);
    const std::uint32_t al = ((a * 255u) >> 8) + (((d >> 24) * na) >> 8);
    const std::uint32_t out = (al << 24) | (g << 8) | rb;
    dst[i] = a == 0 ? d : (a == 255 ? s : out);
  }
}

// One row as SDL's generic blitter copies a colour- or alpha-modulated source: the source is
// modulated, then (blending) premultiplied and laid over, every step divided by 255.
PX_PIXEL_LOOP void modulateRow(std::uint32_t* __restrict dst, const std::uint32_t* __restrict src, int n, std::uint32_t mr, std::uint32_t mg,
                 std::uint32_t mb, std::uint32_t ma, bool blend) {
  if (!blend) {
    for (int i = 0; i < n; ++i) {
      const std::uint32_t s = src[i];
      dst[i] = (div255((s >> 24) * ma) << 24) | (div255(((s >> 16) & 0xFFu) * mr) << 16) |
               (div255(((s >> 8) & 0xFFu) * mg) << 8) | div255((s & 0xFFu) * mb);
    }
    return;
  }
  for (int i = 0; i < n; ++i) {
    const std::uint32_t s = src[i];
    const std::uint32_t sa = div255((s >> 24) * ma);
    // Premultiplied; at full alpha x * 255 / 255 is x, so no branch is needed for it.
    const std::uint32_t sr = div255(div255(((s >> 16) & 0xFFu) * mr) * sa);
    const std::uint32_t sg = div255(div255(((s >> 8) & 0xFFu) * mg) * sa);
    const std::uint32_t sb = div255(div255((s & 0xFFu) * mb) * sa);
    const std::uint32_t d = dst[i], k = 255 - sa;
    const std::uint32_t da = sa + div255(k * (d >> 24)), dr = sr + div255(k * ((d >> 16) & 0xFFu));
    const std::uint32_t dg = sg + div255(k * ((d >> 8) & 0xFFu)), db = sb + div255(k * (d & 0xFFu));
    dst[i] = (da << 24) | (dr << 16) | (dg << 8) | db;
  }
}

// An opaque fill, as SDL writes one without blending.
void fillRect(SDL_Surface* s, const SDL_Rect& area, std::uint32_t argb) {
  SDL_Rect clip;
  if (!SDL_IntersectRect(&area, &s->clip_rect, &clip)) return;
  auto* base = static_cast<std::uint8_t*>(s->pixels);
  for (int y = clip.y; y < clip.y + clip.h; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(base + static_cast<std::ptrdiff_t>(y) * s->pitch) + clip.x;
    std::fill(row, row + clip.w, argb);
  }
}

}  // namespace

void copyPixels(SDL_Surface* s, int x, int y, const std::uint32_t* argb, int w, int h, int pitch, bool blend,
                std::uint32_t rgba) {
  const SDL_Rect want{x, y, w, h};
  SDL_Rect clip;
  if (!argb || !SDL_IntersectRect(&want, &s->clip_rect, &clip)) return;
  const std::uint32_t* src = argb + static_cast<std::ptrdiff_t>(clip.y - y) * pitch + (clip.x - x);
  auto* base = static_cast<std::uint8_t*>(s->pixels);
  for (int row = 0; row < clip.h; ++row) {
    auto* d = reinterpret_cast<std::uint32_t*>(base + static_cast<std::ptrdiff_t>(clip.y + row) * s->pitch) + clip.x;
    const std::uint32_t* p = src + static_cast<std::ptrdiff_t>(row) * pitch;
    if (rgba != 0xFFFFFFFFu) modulateRow(d, p, clip.w, rgba >> 24, (rgba >> 16) & 0xFFu, (rgba >> 8) & 0xFFu, rgba & 0xFFu, blend);
    else if (blend) blendRow(d, p, clip.w);
    else std::memcpy(d, p, static_cast<std::size_t>(clip.w) * sizeof(std::uint32_t));
  }
}

namespace {

// SDL's linear scaler's sampling along one axis (16.16 fixed point, 7-bit weights): where the first
// of n destination pixels samples, the step, and how many at each end sit on the edge pixel.
struct Sampling {
  int start = 0, step = 0, before = 0, after = 0;
};

Sampling sampling(int from, int to) {
  Sampling s;
  s.step = static_cast<int>((static_cast<std::uint32_t>(from) << 16) / static_cast<std::uint32_t>(to));
  const std::int64_t half = 1 << 15;
  s.start = static_cast<int>((static_cast<std::int64_t>(s.step) * half + 0x8000) >> 16) - (1 << 15);
  int at = s.start;
  for (int i = 0; i < to; ++i, at += s.step) {
    if (at < 0) ++s.before;
    else if (static_cast<int>(static_cast<std::uint32_t>(at) >> 16) > from - 2) ++s.after;
  }
  return s;
}

inline int weight(int fixed) { return static_cast<int>(static_cast<std::uint32_t>(fixed >> 9) & 127u); }

}  // namespace

void stretchLinearRows(const std::uint32_t* src, int sw, int sh, int pitch, int dw, int dh, int from, int count,
                       std::uint32_t* out, int outPitch) {
  if (!src || sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return;
  const Sampling down = sampling(sh, dh), across = sampling(sw, dw);
  // Each row mixes two source rows first, then neighbouring columns of that mix, as SDL does;
  // both sums are dropped to a byte only at the end, as SDL's SSE2 scaler rounds (its plain one
  // drops the first sum to a byte, so pixels differ where that one runs). The mix is kept at 16
  // bits a byte, with a spare pixel of nothing after the last.
  thread_local std::vector<std::uint16_t> line;
  line.resize(4 * (static_cast<std::size_t>(sw) + 1));
  std::fill(line.end() - 4, line.end(), std::uint16_t{0});
  for (int i = std::max(0, from); i < std::min(dh, from + count); ++i) {
    const int at = down.start + i * down.step;
    const bool edge = i < down.before || i > dh - 1 - down.after;
    const int row = edge ? (i < down.before ? 0 : sh - 1) : static_cast<int>(static_cast<std::uint32_t>(at) >> 16);
    const int f = edge ? 0 : weight(at), g = 128 - f;
    const std::uint32_t* r0 = src + static_cast<std::ptrdiff_t>(row) * pitch;
    const std::uint32_t* r1 = edge ? r0 : r0 + pitch;
    std::uint16_t* mixed = line.data();
    int x = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128(), wg = _mm_set1_epi16(static_cast<short>(g)),
                  wf = _mm_set1_epi16(static_cast<short>(f));
    for (; x + 4 <= sw; x += 4) {
      const __m128i p0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r0 + x));
      const __m128i p1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r1 + x));
      const __m128i lo = _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(p0, zero), wg),
                                       _mm_mullo_epi16(_mm_unpacklo_epi8(p1, zero), wf));
      const __m128i hi = _mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(p0, zero), wg),
                                       _mm_mullo_epi16(_mm_unpackhi_epi8(p1, zero), wf));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(mixed + 4 * x), lo);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(mixed + 4 * x + 8), hi);
    }
#endif
    for (; x < sw; ++x) {
      for (int k = 0; k < 4; ++k) {
        mixed[4 * x + k] = static_cast<std::uint16_t>(g * static_cast<int>((r0[x] >> (8 * k)) & 0xFFu) +
                                                      f * static_cast<int>((r1[x] >> (8 * k)) & 0xFFu));
      }
    }
    std::uint32_t* d = out + static_cast<std::ptrdiff_t>(i - from) * outPitch;
    int fixed = across.start + across.before * across.step;
    for (x = 0; x < dw; ++x) {
      // The edge pixels are the first or last column itself.
      int c = 0, w = 0;
      if (x >= dw - across.after) {
        c = sw - 1;
      } else if (x >= across.before) {
        c = static_cast<int>(static_cast<std::uint32_t>(fixed) >> 16);
        w = weight(fixed);
        fixed += across.step;
      }
      const std::uint16_t* m = mixed + 4 * c;
#if defined(__SSE2__)
      const __m128i both = _mm_loadu_si128(reinterpret_cast<const __m128i*>(m));
      const __m128i weights = _mm_set_epi16(static_cast<short>(w), static_cast<short>(128 - w), static_cast<short>(w),
                                            static_cast<short>(128 - w), static_cast<short>(w),
                                            static_cast<short>(128 - w), static_cast<short>(w),
                                            static_cast<short>(128 - w));
      const __m128i sums = _mm_madd_epi16(_mm_unpacklo_epi16(both, _mm_srli_si128(both, 8)), weights);
      const __m128i bytes = _mm_srli_epi32(sums, 14);
      d[x] = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(_mm_packs_epi32(bytes, bytes), zero)));
#else
      std::uint32_t p = 0;
      for (int k = 0; k < 4; ++k) {
        p |= static_cast<std::uint32_t>(((128 - w) * m[k] + w * m[k + 4]) >> 14) << (8 * k);
      }
      d[x] = p;
#endif
    }
  }
}

bool stretchesAsSdl() {
  static const bool same = [] {
    constexpr int sw = 9, sh = 7, dw = 20, dh = 13;
    std::vector<std::uint32_t> picture(sw * sh), ours(dw * dh), theirs(dw * dh);
    std::uint32_t v = 0x9E3779B9u;
    for (std::uint32_t& p : picture) p = v = v * 1664525u + 1013904223u;
    SDL_Surface* from = SDL_CreateRGBSurfaceWithFormatFrom(picture.data(), sw, sh, 32, sw * 4, SDL_PIXELFORMAT_ARGB8888);
    SDL_Surface* into = SDL_CreateRGBSurfaceWithFormatFrom(theirs.data(), dw, dh, 32, dw * 4, SDL_PIXELFORMAT_ARGB8888);
    const bool made = from && into && SDL_SoftStretchLinear(from, nullptr, into, nullptr) == 0;
    if (from) SDL_FreeSurface(from);
    if (into) SDL_FreeSurface(into);
    stretchLinearRows(picture.data(), sw, sh, sw, dw, dh, 0, dh, ours.data(), dw);
    return made && ours == theirs;
  }();
  return same;
}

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

// ---- recorded frames ----

bool SdlRenderer::Cmd::same(const Cmd& o) const {
  // Shapes are compared by their vertices, not by where those lie in the frame's arrays.
  return kind == o.kind && blend == o.blend && flip == o.flip && linear == o.linear && pivot == o.pivot &&
         rgba == o.rgba && tex == o.tex && x == o.x && y == o.y && w == o.w && h == o.h && sx == o.sx &&
         sy == o.sy && sw == o.sw && sh == o.sh && px == o.px && py == o.py && angle == o.angle &&
         count == o.count && idxCount == o.idxCount;
}

bool SdlRenderer::Cmd::covers(int viewW, int viewH) const {
  return solid && kind != Kind::Shape && x <= 0 && y <= 0 && x + w >= viewW && y + h >= viewH;
}

void SdlRenderer::Frame::clear() {
  cmds.clear();
  verts.clear();
  idx.clear();
}

std::size_t SdlRenderer::coverStart() const {
  for (std::size_t i = next_.cmds.size(); i-- > 0;) {
    if (next_.cmds[i].covers(width_, height_)) return i;
  }
  return 0;
}

bool SdlRenderer::sameStep(const Frame& fa, const Cmd& a, const Frame& fb, const Cmd& b) {
  if (!a.same(b)) return false;
  if (a.kind != Cmd::Kind::Shape) return true;
  return std::memcmp(fa.verts.data() + a.first * sizeof(SDL_Vertex), fb.verts.data() + b.first * sizeof(SDL_Vertex),
                     a.count * sizeof(SDL_Vertex)) == 0 &&
         std::equal(fa.idx.begin() + a.idxFirst, fa.idx.begin() + a.idxFirst + a.idxCount,
                    fb.idx.begin() + b.idxFirst);
}

bool SdlRenderer::sameAsDrawn(std::size_t from) const {
  const std::size_t n = next_.cmds.size() - from;
  if (n != shown_.cmds.size() - shownFrom_) return false;
  for (std::size_t i = 0; i < n; ++i) {
    if (!sameStep(next_, next_.cmds[from + i], shown_, shown_.cmds[shownFrom_ + i])) return false;
  }
  return true;
}

namespace {

PixelRect unite(const PixelRect& a, const PixelRect& b) {
  if (a.w <= 0 || a.h <= 0) return b;
  if (b.w <= 0 || b.h <= 0) return a;
  const int x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
  const int x1 = std::max(a.x + a.w, b.x + b.w), y1 = std::max(a.y + a.h, b.y + b.h);
  return {x0, y0, x1 - x0, y1 - y0};
}

bool meets(const PixelRect& a, const PixelRect& b) {
  return a.w > 0 && a.h > 0 && b.w > 0 && b.h > 0 && a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h &&
         b.y < a.y + a.h;
}

bool inside(const PixelRect& a, const PixelRect& outer) {
  return a.x >= outer.x && a.y >= outer.y && a.x + a.w <= outer.x + outer.w && a.y + a.h <= outer.y + outer.h;
}

// The box of points, widened by a margin for SDL's rounding of turned pictures and triangles.
PixelRect boxOf(double x0, double y0, double x1, double y1) {
  constexpr int kMargin = 2;
  const int l = static_cast<int>(std::floor(x0)) - kMargin, t = static_cast<int>(std::floor(y0)) - kMargin;
  const int r = static_cast<int>(std::ceil(x1)) + kMargin, b = static_cast<int>(std::ceil(y1)) + kMargin;
  return {l, t, r - l, b - t};
}

}  // namespace

PixelRect SdlRenderer::stepBounds(const Frame& f, const Cmd& c) const {
  PixelRect r{c.x, c.y, c.w, c.h};
  if (c.kind == Cmd::Kind::Shape) {
    const auto* v = reinterpret_cast<const SDL_Vertex*>(f.verts.data()) + c.first;
    double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
    for (std::uint32_t i = 0; i < c.count; ++i) {
      x0 = std::min(x0, static_cast<double>(v[i].position.x));
      y0 = std::min(y0, static_cast<double>(v[i].position.y));
      x1 = std::max(x1, static_cast<double>(v[i].position.x));
      y1 = std::max(y1, static_cast<double>(v[i].position.y));
    }
    // A vertex far off (or not a number) is no box to trust: the whole view.
    r = (c.count > 0 && x0 <= x1 && y0 <= y1 && x0 > -1e6 && y0 > -1e6 && x1 < 1e6 && y1 < 1e6) ? boxOf(x0, y0, x1, y1)
                                                                        : PixelRect{0, 0, width_, height_};
  } else if (c.kind == Cmd::Kind::Copy && (c.angle != 0 || c.flip != 0 || c.pivot)) {
    // SDL turns the picture about the pivot (the rectangle's centre unless given) and lays the
    // box of the turned corners there; either way round, it lies within both turns' boxes.
    const double cx = c.pivot ? c.px : c.w / 2.0, cy = c.pivot ? c.py : c.h / 2.0;
    const double rad = static_cast<double>(c.angle) * 3.14159265358979323846 / 180.0;
    const double cs = std::cos(rad), sn = std::fabs(std::sin(rad));
    double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
    const double w = c.w, h = c.h;
    const double corners[4][2] = {{0, 0}, {w, 0}, {0, h}, {w, h}};
    for (const double s : {sn, -sn}) {
      for (const auto& p : corners) {
        const double dx = p[0] - cx, dy = p[1] - cy;
        const double x = c.x + cx + cs * dx - s * dy, y = c.y + cy + s * dx + cs * dy;
        x0 = std::min(x0, x);
        y0 = std::min(y0, y);
        x1 = std::max(x1, x);
        y1 = std::max(y1, y);
      }
    }
    r = boxOf(x0, y0, x1, y1);
  }
  const int x0 = std::max(r.x, 0), y0 = std::max(r.y, 0);
  const int x1 = std::min(r.x + r.w, width_), y1 = std::min(r.y + r.h, height_);
  return x1 > x0 && y1 > y0 ? PixelRect{x0, y0, x1 - x0, y1 - y0} : PixelRect{};
}

std::optional<PixelRect> SdlRenderer::changedRegion(std::size_t from) const {
  const std::size_t n = next_.cmds.size() - from;
  if (n != shown_.cmds.size() - shownFrom_) return std::nullopt;
  PixelRect region;
  for (std::size_t i = 0; i < n; ++i) {
    const Cmd& a = next_.cmds[from + i];
    const Cmd& b = shown_.cmds[shownFrom_ + i];
    if (sameStep(next_, a, shown_, b)) continue;
    region = unite(region, unite(stepBounds(next_, a), stepBounds(shown_, b)));
  }
  // Most of the view is drawn as fast whole.
  const auto area = static_cast<std::int64_t>(region.w) * region.h;
  if (area <= 0 || area * 4 > static_cast<std::int64_t>(width_) * height_ * 3) return std::nullopt;
  return region;
}

// ---- set-up ----

std::unique_ptr<SdlRenderer> SdlRenderer::software() { return std::unique_ptr<SdlRenderer>(new SdlRenderer(false)); }

std::unique_ptr<SdlRenderer> SdlRenderer::onDemand() { return std::unique_ptr<SdlRenderer>(new SdlRenderer(true)); }

std::optional<DrawPath> parseDrawPath(const std::string& name) {
  if (name == "auto") return DrawPath::Auto;
  if (name == "software") return DrawPath::Software;
  if (name == "gpu") return DrawPath::Gpu;
  return std::nullopt;
}

bool softwareRasteriser(const std::string& glRenderer) {
  for (const char* s : {"llvmpipe", "softpipe", "Software Rasterizer", "swrast", "SwiftShader", "GDI Generic"}) {
    if (glRenderer.find(s) != std::string::npos) return true;
  }
  return false;
}

PathChoice choosePath(DrawPath asked, bool device, bool hardware, double gpuMs, double softwareMs) {
  if (asked == DrawPath::Software) return {false, "asked for"};
  if (asked == DrawPath::Gpu) return {true, "asked for"};
  if (!device) return {false, "no graphics device"};
  if (!hardware) return {false, "no hardware-accelerated renderer"};
  char buf[96];
  std::snprintf(buf, sizeof buf, "a frame %.2f ms by the graphics card, %.2f ms in software", gpuMs, softwareMs);
  // A card that is barely faster still costs its driver's memory and start-up.
  return {gpuMs < softwareMs * 0.8, buf};
}

namespace {

#ifndef __EMSCRIPTEN__
// Asking SDL whether OpenGL is accelerated loads the driver (and, without a card, LLVM): a
// machine without a device node for a card cannot have one.
bool graphicsDevicePresent() {
#ifdef __linux__
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator("/dev/dri", ec)) {
    const std::string n = e.path().filename().string();
    if ((n.rfind("renderD", 0) == 0 || n.rfind("card", 0) == 0) && ::access(e.path().c_str(), R_OK | W_OK) == 0)
      return true;
  }
  return false;
#else
  return true;
#endif
}

#endif

std::string glRendererName() {
  using GetString = const unsigned char* (*)(unsigned);
  auto get = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
  const unsigned char* s = get && SDL_GL_GetCurrentContext() ? get(0x1F01 /* GL_RENDERER */) : nullptr;
  return s ? reinterpret_cast<const char*>(s) : "";
}

#ifndef __EMSCRIPTEN__
double medianOf(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// A whole frame of the window's size: one opaque full copy and a translucent full fill, shown.
double gpuFrameMs(SDL_Renderer* r, int w, int h) {
  SDL_Texture* t = SDL_CreateTexture(r, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, w, h);
  if (!t) return 1e9;
  std::vector<std::uint32_t> px(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), 0xFF336699u);
  SDL_UpdateTexture(t, nullptr, px.data(), w * 4);
  std::vector<double> ms;
  for (int i = 0; i < 4; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    SDL_RenderCopy(r, t, nullptr, nullptr);
    SDL_SetRenderDrawBlendMode(r, SDL_BLENDMODE_BLEND);
    SDL_SetRenderDrawColor(r, 0, 0, 0, 128);
    SDL_RenderFillRect(r, nullptr);
    SDL_RenderPresent(r);
    std::uint32_t one = 0;
    const SDL_Rect p{0, 0, 1, 1};
    SDL_RenderReadPixels(r, &p, SDL_PIXELFORMAT_ARGB8888, &one, 4);   // waits for the card
    if (i > 0) ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  SDL_DestroyTexture(t);
  return medianOf(ms);
}

double softwareFrameMs(int w, int h) {
  SDL_Surface* s = newArgb(w, h);
  if (!s) return 1e9;
  std::vector<std::uint32_t> px(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), 0xFF336699u);
  std::vector<double> ms;
  for (int i = 0; i < 4; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    copyPixels(s, 0, 0, px.data(), w, h, w, false, 0xFFFFFFFFu);
    blendFill(s, {0, 0, w, h}, 0, 0, 0, 128);
    if (i > 0) ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  SDL_FreeSurface(s);
  return medianOf(ms);
}
#endif

}  // namespace

std::unique_ptr<SdlRenderer> SdlRenderer::forWindow(SDL_Window* window, DrawPath path) {
  // The game view is scaled into the window: smooth, not blocky.
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
  auto out = std::unique_ptr<SdlRenderer>(new SdlRenderer(false));
  out->window_ = window;
  // A window draws from its first frame on: the workers are there before it.
  out->pictures_->start();
#ifdef __EMSCRIPTEN__
  // A page has WebGL nearly everywhere, and SDL falls back to its software renderer without it.
  (void)path;
  const PathChoice choice{true, "a page"};
  SDL_Renderer* gpu = SDL_CreateRenderer(window, -1, SDL_RENDERER_TARGETTEXTURE | SDL_RENDERER_PRESENTVSYNC);
#else
  SDL_Renderer* gpu = nullptr;
  bool hardware = false;
  double gpuMs = 0, softMs = 0;
  const bool device = graphicsDevicePresent();
  if (path == DrawPath::Gpu || (path == DrawPath::Auto && device)) {
    gpu = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_TARGETTEXTURE);
    if (gpu) {
      SDL_RendererInfo info;
      const std::string gl = glRendererName();
      hardware = SDL_GetRendererInfo(gpu, &info) == 0 && (info.flags & SDL_RENDERER_ACCELERATED) != 0 &&
                 !softwareRasteriser(gl);
      if (path == DrawPath::Auto && hardware) {
        int w = 0, h = 0;
        SDL_GetRendererOutputSize(gpu, &w, &h);
        gpuMs = gpuFrameMs(gpu, w, h);
        softMs = softwareFrameMs(w, h);
      }
    }
  }
  PathChoice choice = choosePath(path, device, hardware, gpuMs, softMs);
  if (choice.gpu && !gpu) choice = {false, "no accelerated renderer for the window"};
  if (!choice.gpu) {
    if (gpu) SDL_DestroyRenderer(gpu);
    gpu = nullptr;
    // Without this SDL would make an OpenGL context to ask whether it should show the surface
    // through a texture.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (SDL_GetWindowSurface(window)) {
      out->surfaceWindow_ = true;
      out->software_ = true;
      log::line("Window drawing: software into the window surface (" + choice.why + ")");
      return out;
    }
    log::line(std::string("No window surface: ") + SDL_GetError());
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, nullptr);
    gpu = SDL_CreateRenderer(window, -1, SDL_RENDERER_TARGETTEXTURE);
  }
  if (gpu) SDL_RenderSetVSync(gpu, 1);
#endif
  SDL_Renderer* r = gpu;
  if (!r) r = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE | SDL_RENDERER_TARGETTEXTURE);
  if (!r) {
    log::line(std::string("No renderer for the window: ") + SDL_GetError());
    return nullptr;
  }
  SDL_RendererInfo info;
  if (SDL_GetRendererInfo(r, &info) == 0) {
    const std::string gl = glRendererName();
    log::line(std::string("Window drawing: ") + info.name + (gl.empty() ? "" : " on " + gl) + " (" + choice.why + ")");
    out->software_ = (info.flags & SDL_RENDERER_SOFTWARE) != 0;
  }
  // A window drawn by SDL's software renderer gets its frames drawn off-screen, as tests and
  // benchmarks draw them, and shown through one texture; one drawn by a graphics card draws them itself.
  if (out->software_) out->presenter_ = r;
  else out->renderer_ = r;
  return out;
}

namespace {

// Pictures read ahead before any renderer was made, for the next one to take over.
std::unique_ptr<PictureStore>& earlyPictures() {
  static std::unique_ptr<PictureStore> store;
  return store;
}

// Every picture the screen names, in the layout's order, first child first: a screen's first
// pictures are the likeliest shown. `shown` holds those of active objects, `later` the rest.
void screenPictures(Engine& engine, std::vector<std::string>& shown, std::vector<std::string>& later,
                    std::unordered_set<std::string>& all) {
  std::vector<std::pair<GameObject*, bool>> stack;
  const auto& roots = engine.roots();
  for (auto it = roots.rbegin(); it != roots.rend(); ++it) stack.emplace_back(*it, (*it)->activeSelf());
  while (!stack.empty()) {
    auto [g, active] = stack.back();
    stack.pop_back();
    if (const Image* img = g->getComponent<Image>(); img && !img->picture.empty() && all.insert(img->picture).second)
      (active ? shown : later).push_back(img->picture);
    const auto& children = g->children();
    for (auto it = children.rbegin(); it != children.rend(); ++it) stack.emplace_back(*it, active && (*it)->activeSelf());
  }
}

}  // namespace

void SdlRenderer::readAhead(Engine& engine) {
  auto& store = earlyPictures();
  if (!store) store = std::make_unique<PictureStore>(pictureWorkers());
  std::vector<std::string> shown, later;
  std::unordered_set<std::string> all;
  screenPictures(engine, shown, later, all);
  for (const auto* names : {&shown, &later}) {
    for (const std::string& n : *names) store->prefetch(n);
  }
}

SdlRenderer::SdlRenderer(bool onDemand)
    : onDemand_(onDemand),
      pictures_(earlyPictures() ? std::move(earlyPictures()) : std::make_unique<PictureStore>(pictureWorkers())) {}

SdlRenderer::~SdlRenderer() {
  for (auto& [k, t] : textures_) release(t);
  for (auto& [k, t] : pictureTextures_) release(t);
  if (target_) SDL_DestroyTexture(target_);
  if (renderer_) SDL_DestroyRenderer(renderer_);
  if (presenter_) SDL_DestroyRenderer(presenter_);
  if (surface_) SDL_FreeSurface(surface_);
}

TextCache& SdlRenderer::text() {
  // Fonts are read on the first text drawn: a run that never draws never reads them.
  if (!text_) {
    text_ = std::make_unique<TextCache>(asset("fonts", "Vazirmatn-Regular.ttf"), asset("fonts", "Vazirmatn-Bold.ttf"));
  }
  return *text_;
}

void SdlRenderer::restart(int w, int h) {
  // A new size or surface starts from empty texture tables: textures belong to one renderer.
  for (auto& [k, t] : textures_) release(t);
  for (auto& [k, t] : pictureTextures_) release(t);
  textures_.clear();
  pictureTextures_.clear();
  standIns_.clear();
  textureBytes_ = 0;
  drawn_ = false;
  width_ = w;
  height_ = h;
}

bool SdlRenderer::ensureWindowSurface(int w, int h) {
  SDL_Surface* ws = windowSurface_;
  if (w == width_ && h == height_ && renderer_ && ws->pixels == windowPixels_) return true;
  restart(w, h);
  windowPixels_ = ws->pixels;
  if (renderer_) SDL_DestroyRenderer(renderer_);
  if (surface_) SDL_FreeSurface(surface_);
  renderer_ = nullptr;
  SDL_FillRect(ws, nullptr, SDL_MapRGB(ws->format, 0, 0, 0));   // the bars beside the view
  presentAll_ = true;
  const SDL_PixelFormat* f = ws->format;
  // The usual 32-bit layout (X11's, the dummy driver's) is drawn on in place; others get a copy.
  direct_ = f->BytesPerPixel == 4 && f->Rmask == 0xFF0000u && f->Gmask == 0xFF00u && f->Bmask == 0xFFu;
  if (direct_) {
    auto* at = static_cast<std::uint8_t*>(ws->pixels) + static_cast<std::ptrdiff_t>(box_.y) * ws->pitch +
               static_cast<std::ptrdiff_t>(box_.x) * 4;
    surface_ = SDL_CreateRGBSurfaceWithFormatFrom(at, w, h, 32, ws->pitch, SDL_PIXELFORMAT_ARGB8888);
  } else {
    surface_ = newArgb(w, h);
  }
  renderer_ = surface_ ? SDL_CreateSoftwareRenderer(surface_) : nullptr;
  if (!renderer_) log::line(std::string("No software renderer: ") + SDL_GetError());
  return renderer_ != nullptr;
}

bool SdlRenderer::ensureTarget(int w, int h) {
  if (w <= 0 || h <= 0) return false;
  if (surfaceWindow_) return ensureWindowSurface(w, h);
  if (w == width_ && h == height_ && renderer_ && (surface_ || target_) && (!presenter_ || target_)) return true;
  restart(w, h);
  if (window_) {
    if (target_) SDL_DestroyTexture(target_);
    target_ = presenter_ ? SDL_CreateTexture(presenter_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, w, h)
                         : SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, w, h);
    if (!target_) log::line(std::string("No game view texture: ") + SDL_GetError());
    if (!target_ || !presenter_) return target_ != nullptr;
  }
  if (renderer_) SDL_DestroyRenderer(renderer_);
  if (surface_) SDL_FreeSurface(surface_);
  surface_ = newArgb(w, h);
  renderer_ = surface_ ? SDL_CreateSoftwareRenderer(surface_) : nullptr;
  if (!renderer_) log::line(std::string("No software renderer: ") + SDL_GetError());
  return renderer_ != nullptr;
}

// ---- frames ----

void SdlRenderer::render(Engine& engine) {
  ++stats_.frames;
  if (onDemand_) {
    engine_ = &engine;
    stale_ = true;
    ++frame_;
    evict();
    return;
  }
  draw(engine);
}

void SdlRenderer::dropTexture(const std::string& key) {
  if (auto t = textures_.find(key); t != textures_.end()) {
    textureBytes_ -= t->second.bytes;
    release(t->second);
    textures_.erase(t);
  }
}

void SdlRenderer::screenBuilt(Engine& engine) {
  if (onDemand_) return;
  readAheadScene_ = engine.sceneId();
  // Every picture the new screen names, shown or not yet: the ones shown first are read first.
  std::vector<std::string> shown, later;
  std::unordered_set<std::string> all;
  screenPictures(engine, shown, later, all);
  pictures_->keepOnly(all);
  // The last screen's pictures go with it, unless this one names them too.
  for (auto it = pictureTextures_.begin(); it != pictureTextures_.end();) {
    if (all.count(it->first)) {
      ++it;
      continue;
    }
    textureBytes_ -= it->second.bytes;
    release(it->second);
    it = pictureTextures_.erase(it);
  }
  // So do their copies at a resting size, rather than two seconds later while this screen's
  // pictures are being read.
  for (auto it = rests_.begin(); it != rests_.end();) {
    if (it->second.name.empty() || all.count(it->second.name) || it->second.asked) {
      ++it;
      continue;
    }
    dropTexture(it->first);
    standIns_.erase(it->second.name);
    it = rests_.erase(it);
  }
  // A window's copy of a background's worth that this screen does not show first (the last
  // level's background) goes now, so that it is not held while the new one is being made.
  const std::unordered_set<std::string> first(shown.begin(), shown.end());
  const std::size_t viewBytes = static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_) * 4;
  for (auto it = standIns_.begin(); it != standIns_.end();) {
    const auto t = textures_.find(it->second);
    const bool large = window_ && t != textures_.end() && t->second.bytes * 4 >= viewBytes * 3;
    if (all.count(it->first) && !(large && !first.count(it->first))) {
      ++it;
      continue;
    }
    if (t != textures_.end()) {
      std::shared_ptr<const std::vector<std::uint32_t>> pixels = std::move(t->second.pixels);
      dropTexture(it->second);
      pictures_->dispose(std::move(pixels));
    }
    rests_.erase(it->second);
    it = standIns_.erase(it);
  }
  screenPictures_ = std::move(all);
#if defined(__GLIBC__)
  // What the last screen freed in small blocks goes back to the system rather than stay in the
  // heap under this screen's peak.
  if (window_) malloc_trim(0);
#endif
  for (const auto* names : {&shown, &later}) {
    for (const std::string& n : *names) {
      if (!held(n) && !missing_.count(n)) pictures_->prefetch(n);
    }
  }
}

void SdlRenderer::draw(Engine& engine) {
  view_ = engine.camera();
  if (surfaceWindow_) {
    // Drawn at the letterbox's own size, larger or smaller than the view: nothing is scaled
    // after drawing. SDL makes the surface anew after the window's size changed.
    windowSurface_ = SDL_GetWindowSurface(window_);
    if (!windowSurface_) return;
    box_ = letterbox(windowSurface_->w, windowSurface_->h, view_.widthPx, view_.heightPx);
    view_.widthPx = box_.w;
    view_.heightPx = box_.h;
  } else if (window_) {
    // Drawn at the letterbox's own pixel size when it is larger than the view, so a high-density
    // screen gets sharp text and pictures rather than a stretched 540x960 frame.
    int ww = 0, wh = 0;
    SDL_GetRendererOutputSize(renderer_, &ww, &wh);
    const PixelRect box = letterbox(ww, wh, view_.widthPx, view_.heightPx);
    if (box.h > view_.heightPx) {
      view_.widthPx = box.w;
      view_.heightPx = box.h;
    }
  }
  const Camera& cam = view_;
  if (!ensureTarget(cam.widthPx, cam.heightPx)) return;
  if (window_) readScale_ = static_cast<float>(cam.widthPx) / static_cast<float>(engine.camera().widthPx);
  // A screen built before this renderer came (the first one of a run) is read ahead now.
  if (engine.sceneId() != readAheadScene_) screenBuilt(engine);
  ++frame_;
  record(engine);
  const std::size_t from = coverStart();
  bool drew = false;
  std::optional<PixelRect> region;
  if (!drawn_ || shownIncomplete_ || !sameAsDrawn(from)) {
    drew = true;
    if (surface_ && drawn_ && !shownIncomplete_) region = changedRegion(from);
    if (region) {
      // Every step clipped: ours by the surface's clip, SDL's by its renderer's.
      clipped_ = true;
      clip_ = *region;
      const SDL_Rect r{clip_.x, clip_.y, clip_.w, clip_.h};
      SDL_SetClipRect(surface_, &r);
      SDL_RenderSetClipRect(renderer_, &r);
    }
    if (!surface_) SDL_SetRenderTarget(renderer_, target_);
    execute(from);
    if (!surface_) SDL_SetRenderTarget(renderer_, nullptr);
    else SDL_RenderFlush(renderer_);
    queued_ = false;
    if (clipped_) {
      clipped_ = false;
      SDL_RenderSetClipRect(renderer_, nullptr);
      SDL_SetClipRect(surface_, nullptr);
      ++stats_.partial;
      stats_.partialPixels += static_cast<std::uint64_t>(clip_.w) * static_cast<std::uint64_t>(clip_.h);
    }
    if (presenter_ && region) {
      const SDL_Rect r{region->x, region->y, region->w, region->h};
      SDL_UpdateTexture(target_, &r,
                        static_cast<const std::uint8_t*>(surface_->pixels) +
                            static_cast<std::ptrdiff_t>(r.y) * surface_->pitch + static_cast<std::ptrdiff_t>(r.x) * 4,
                        surface_->pitch);
    } else if (presenter_) {
      SDL_UpdateTexture(target_, nullptr, surface_->pixels, surface_->pitch);
    }
    std::swap(next_, shown_);
    shownFrom_ = from;
    shownIncomplete_ = incomplete_;
    drawn_ = true;
    ++stats_.drawn;
    if (from == 0) ++stats_.cleared;
  }
  // What did not change is not shown again.
  if ((surfaceWindow_ || target_) && (drew || presentAll_)) {
    Timed timed(stats_.presentMs);
    if (surfaceWindow_) presentSurface(region);
    else present();
  }
  if (text_) text_->endFrame();
  // What was read ahead and is not shown yet is held within a budget: the largest goes first.
  pictures_->trim(readScale_ > 1.01f ? kWindowReadAheadBudget : kReadAheadBudget);
  evict();
  // After evict(): the workers free what it let go before they make the new copies.
  for (const std::string& k : early_) {
    if (const auto r = rests_.find(k); r != rests_.end() && r->second.asked) askResting(r->second);
  }
  early_.clear();
}

void SdlRenderer::redrawWhole() {
  if (!drawn_ || !surface_) return;
  // Its steps' pictures are still there: nothing is dropped in the frame that drew them.
  std::swap(next_, shown_);
  execute(shownFrom_);
  SDL_RenderFlush(renderer_);
  queued_ = false;
  std::swap(next_, shown_);
}

void SdlRenderer::record(Engine& engine) {
  next_.clear();
  // The clear is the frame's first fill; a cover later in the frame makes it unneeded.
  Cmd clear;
  clear.kind = Cmd::Kind::Fill;
  clear.rgba = pack(engine.camera().background, 255);
  clear.blend = SDL_BLENDMODE_NONE;
  clear.w = width_;
  clear.h = height_;
  clear.solid = true;
  next_.cmds.push_back(clear);
  engine.drawList(list_);
  // What lies under the last object that covers the view is not even recorded, so its pictures
  // need not be decoded yet nor its texts laid out.
  std::size_t first = list_.size();
  while (first > 0 && !coversView(engine, *list_[first - 1], false)) --first;
  if (first > 0) --first;
  // The first frame of a screen fading in lies under a nearly opaque veil: what is under it does
  // not wait for a picture a worker is still reading. The picture is left out of that frame, which
  // is drawn again in the next; a frame asked for on demand always waits.
  std::size_t veil = first;
  for (std::size_t i = list_.size(); !onDemand_ && i-- > first;) {
    if (coversView(engine, *list_[i], true)) {
      veil = i;
      break;
    }
  }
  // Pictures not decoded yet are asked for all at once, so workers read them side by side, and
  // ahead of those of the screen that are not shown yet.
  for (std::size_t i = list_.size(); i-- > first;) {
    const Image* img = list_[i]->getComponent<Image>();
    if (img && img->enabled && !img->picture.empty() && !held(img->picture) && !missing_.count(img->picture))
      pictures_->prefetch(img->picture, true);
  }
  incomplete_ = false;
  for (std::size_t i = first; i < list_.size(); ++i) {
    veiled_ = i < veil;
    recordObject(engine, *list_[i]);
  }
  veiled_ = false;
}

bool SdlRenderer::coversView(Engine& /*engine*/, GameObject& g, bool veil) const {
  const Image* img = g.getComponent<Image>();
  if (!img || !img->enabled || std::fabs(g.rotation()) >= 0.01f) return false;
  const std::uint8_t a = byte(img->color.a);
  if (veil ? a < kVeilAlpha : a != 255) return false;
  float aspect = 0;
  if (img->picture.empty()) {
    if (img->cornerRadius > 0) return false;
  } else if (veil) {
    return false;
  } else {
    const auto it = info_.find(img->picture);
    if (it == info_.end() || !it->second.opaque) return false;
    aspect = static_cast<float>(it->second.w) / static_cast<float>(it->second.h);
  }
  const Camera& cam = view_;
  const float ppu = cam.pixelsPerUnit();
  const Vec3 p = g.position();
  const Vec3 s = g.lossyScale();
  const Vec2 c = cam.worldToScreen({p.x, p.y});
  Vec2 size{std::fabs(g.size.x * s.x) * ppu, std::fabs(g.size.y * s.y) * ppu};
  if (img->preserveAspect && aspect > 0) {
    if (size.x / size.y > aspect) size.x = size.y * aspect;
    else size.y = size.x / aspect;
  }
  // As recordImage places it, to the pixel.
  const int w = static_cast<int>(std::lround(size.x)), h = static_cast<int>(std::lround(size.y));
  const int x = static_cast<int>(std::lround(c.x - static_cast<float>(w) / 2.f));
  const int y = static_cast<int>(std::lround(c.y - static_cast<float>(h) / 2.f));
  return x <= 0 && y <= 0 && x + w >= width_ && y + h >= height_;
}

void SdlRenderer::execute(std::size_t from) {
  Timed timed(stats_.executeMs);
  for (std::size_t i = from; i < next_.cmds.size(); ++i) {
    const Cmd& c = next_.cmds[i];
    if (surface_) {
      // A step wholly outside the changed rectangle writes nothing in it.
      if (clipped_ && !meets(stepBounds(next_, c), clip_)) continue;
      executeDirect(c, i == from);
      continue;
    }
    switch (c.kind) {
      case Cmd::Kind::Fill: {
        const SDL_Rect r{c.x, c.y, c.w, c.h};
        if (surface_ && c.blend == SDL_BLENDMODE_BLEND) {
          // A fade over the whole view is a large share of a frame: blended here, as SDL would.
          SDL_RenderFlush(renderer_);
          blendFill(surface_, {c.x, c.y, c.w, c.h}, red(c.rgba), green(c.rgba), blue(c.rgba), alpha(c.rgba));
          break;
        }
        SDL_SetRenderDrawColor(renderer_, red(c.rgba), green(c.rgba), blue(c.rgba), alpha(c.rgba));
        SDL_SetRenderDrawBlendMode(renderer_, static_cast<SDL_BlendMode>(c.blend));
        if (i == from && c.covers(width_, height_)) SDL_RenderClear(renderer_);
        else SDL_RenderFillRect(renderer_, &r);
        break;
      }
      case Cmd::Kind::Copy: {
        SDL_SetTextureColorMod(c.texture, red(c.rgba), green(c.rgba), blue(c.rgba));
        SDL_SetTextureAlphaMod(c.texture, alpha(c.rgba));
        SDL_SetTextureBlendMode(c.texture, static_cast<SDL_BlendMode>(c.blend));
        SDL_SetTextureScaleMode(c.texture, c.linear ? SDL_ScaleModeLinear : SDL_ScaleModeNearest);
        const SDL_Rect dst{c.x, c.y, c.w, c.h};
        const SDL_Rect src{c.sx, c.sy, c.sw, c.sh};
        const SDL_Rect* part = c.sw > 0 ? &src : nullptr;
        if (c.angle == 0 && c.flip == 0 && !c.pivot) {
          SDL_RenderCopy(renderer_, c.texture, part, &dst);
        } else {
          const SDL_Point pivot{c.px, c.py};
          SDL_RenderCopyEx(renderer_, c.texture, part, &dst, static_cast<double>(c.angle), c.pivot ? &pivot : nullptr,
                           static_cast<SDL_RendererFlip>(c.flip));
        }
        break;
      }
      case Cmd::Kind::Shape:
        SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
        SDL_RenderGeometry(renderer_, nullptr, reinterpret_cast<const SDL_Vertex*>(next_.verts.data()) + c.first,
                           static_cast<int>(c.count), next_.idx.data() + c.idxFirst, static_cast<int>(c.idxCount));
        break;
    }
  }
}

// Off-screen software drawing writes fills and plain or scaled copies into the surface itself,
// as SDL's software renderer would, without its per-copy set-up or a texture of each picture;
// shapes and turned or mirrored copies still go through SDL.
void SdlRenderer::executeDirect(const Cmd& c, bool first) {
  auto direct = [this] {
    if (queued_) SDL_RenderFlush(renderer_);
    queued_ = false;
  };
  switch (c.kind) {
    case Cmd::Kind::Fill: {
      direct();
      if (c.blend == SDL_BLENDMODE_BLEND) {
        blendFill(surface_, {c.x, c.y, c.w, c.h}, red(c.rgba), green(c.rgba), blue(c.rgba), alpha(c.rgba));
      } else {
        const std::uint32_t argb = (std::uint32_t{alpha(c.rgba)} << 24) | (c.rgba >> 8);
        fillRect(surface_, first && c.covers(width_, height_) ? surface_->clip_rect : SDL_Rect{c.x, c.y, c.w, c.h},
                 argb);
      }
      return;
    }
    case Cmd::Kind::Copy: {
      Tex* t = c.source;
      const bool blend = c.blend == SDL_BLENDMODE_BLEND;
      const SDL_Rect part = c.sw > 0 ? SDL_Rect{c.sx, c.sy, c.sw, c.sh} : SDL_Rect{0, 0, t ? t->w : 0, t ? t->h : 0};
      const bool scaled = part.w != c.w || part.h != c.h;
      if (t && t->pixels && c.angle == 0 && c.flip == 0 && !c.pivot && (!scaled || c.linear)) {
        direct();
        if (!scaled) {
          copyPixels(surface_, c.x, c.y, t->pixels->data() + static_cast<std::ptrdiff_t>(part.y) * t->w + part.x, c.w,
                     c.h, t->w, blend, c.rgba);
          return;
        }
        if (c.w <= 0 || c.h <= 0) return;
        // SDL's stretch ignores the clip, and clipping its rectangle would move its sampling: a
        // clipped frame scales the whole copy aside and copies the part inside.
        if (!blend && c.rgba == 0xFFFFFFFFu && (!clipped_ || inside({c.x, c.y, c.w, c.h}, clip_))) {
          SDL_Rect dst{c.x, c.y, c.w, c.h};
          if (SDL_Surface* from = surfaceOf(*t)) SDL_SoftStretchLinear(from, &part, surface_, &dst);
          return;
        }
        // Scaled first, then laid over with the copy's blending, as SDL does a scaled blended copy;
        // a strip of rows at a time, and only the rows inside the clip.
        const std::uint32_t* pixels = t->pixels->data() + static_cast<std::ptrdiff_t>(part.y) * t->w + part.x;
        const int top = std::max(0, surface_->clip_rect.y - c.y);
        const int bottom = std::min(c.h, surface_->clip_rect.y + surface_->clip_rect.h - c.y);
        if (!stretchesAsSdl()) {
          // SDL scales another way here (without SSE2): the whole copy by SDL, aside.
          strip_.resize(static_cast<std::size_t>(c.w) * static_cast<std::size_t>(c.h));
          SDL_Surface* from = surfaceOf(*t);
          SDL_Surface* into = SDL_CreateRGBSurfaceWithFormatFrom(strip_.data(), c.w, c.h, 32, c.w * 4,
                                                                 SDL_PIXELFORMAT_ARGB8888);
          if (from && into && SDL_SoftStretchLinear(from, &part, into, nullptr) == 0)
            copyPixels(surface_, c.x, c.y, strip_.data(), c.w, c.h, c.w, blend, c.rgba);
          if (into) SDL_FreeSurface(into);
          if (strip_.size() * sizeof(std::uint32_t) >= kLargeTexture) std::vector<std::uint32_t>().swap(strip_);
          return;
        }
        const int rows = std::max(1, static_cast<int>(kStripPixels / static_cast<std::size_t>(c.w)));
        strip_.resize(static_cast<std::size_t>(c.w) * static_cast<std::size_t>(std::min(rows, c.h)));
        for (int y = top; y < bottom; y += rows) {
          const int n = std::min(rows, bottom - y);
          stretchLinearRows(pixels, part.w, part.h, t->w, c.w, c.h, y, n, strip_.data(), c.w);
          copyPixels(surface_, c.x, c.y + y, strip_.data(), c.w, n, c.w, blend, c.rgba);
        }
        return;
      }
      SDL_Texture* texture = t ? textureOf(*t) : c.texture;
      if (!texture) return;
      SDL_SetTextureColorMod(texture, red(c.rgba), green(c.rgba), blue(c.rgba));
      SDL_SetTextureAlphaMod(texture, alpha(c.rgba));
      SDL_SetTextureBlendMode(texture, static_cast<SDL_BlendMode>(c.blend));
      SDL_SetTextureScaleMode(texture, c.linear ? SDL_ScaleModeLinear : SDL_ScaleModeNearest);
      const SDL_Rect dst{c.x, c.y, c.w, c.h};
      const SDL_Point pivot{c.px, c.py};
      SDL_RenderCopyEx(renderer_, texture, c.sw > 0 ? &part : nullptr, &dst, static_cast<double>(c.angle),
                       c.pivot ? &pivot : nullptr, static_cast<SDL_RendererFlip>(c.flip));
      queued_ = true;
      return;
    }
    case Cmd::Kind::Shape:
      SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
      SDL_RenderGeometry(renderer_, nullptr, reinterpret_cast<const SDL_Vertex*>(next_.verts.data()) + c.first,
                         static_cast<int>(c.count), next_.idx.data() + c.idxFirst, static_cast<int>(c.idxCount));
      queued_ = true;
      return;
  }
}

void SdlRenderer::presentSurface(const std::optional<PixelRect>& region) {
  const PixelRect v = presentAll_ ? PixelRect{0, 0, width_, height_} : region.value_or(PixelRect{0, 0, width_, height_});
  SDL_Rect r{box_.x + v.x, box_.y + v.y, v.w, v.h};
  if (!direct_) {
    SDL_Rect src{v.x, v.y, v.w, v.h}, dst = r;
    SDL_BlitSurface(surface_, &src, windowSurface_, &dst);
  }
  if (presentAll_) r = SDL_Rect{0, 0, windowSurface_->w, windowSurface_->h};
  presentAll_ = false;
  if (SDL_UpdateWindowSurfaceRects(window_, &r, 1) != 0) return;
  ++stats_.presented;
  stats_.presentedPixels += static_cast<std::uint64_t>(r.w) * static_cast<std::uint64_t>(r.h);
}

void SdlRenderer::present() {
  presentAll_ = false;
  ++stats_.presented;
  SDL_Renderer* out = presenter_ ? presenter_ : renderer_;
  int ww = 0, wh = 0;
  SDL_SetRenderTarget(out, nullptr);
  SDL_GetRendererOutputSize(out, &ww, &wh);
  SDL_SetRenderDrawColor(out, 0, 0, 0, 255);
  SDL_RenderClear(out);
  const PixelRect box = letterbox(ww, wh, width_, height_);
  const SDL_Rect dst{box.x, box.y, box.w, box.h};
  SDL_RenderCopy(out, target_, nullptr, &dst);
  SDL_RenderPresent(out);
}

// ---- recording the draw list ----

void SdlRenderer::recordObject(Engine& engine, GameObject& g) {
  const Camera& cam = view_;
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
      recordImage(*img, c, size, rot, s.x < 0, s.y < 0);
    } else if (auto* bar = dynamic_cast<ProgressBar*>(k)) {
      recordPlain(bar->back, c, size, rot, 0.5f);
      const float v = std::clamp(bar->normalised(), 0.f, 1.f);
      if (v > 0) {
        // The fill grows from the left end; its centre moves along the bar's own axis.
        const float shift = (size.x * v - size.x) / 2.f;
        const float rad = rot * kPi / 180.f;
        const Vec2 fc{c.x + shift * std::cos(rad), c.y - shift * std::sin(rad)};
        recordPlain(bar->fill, fc, {size.x * v, size.y}, rot, 0.5f);
      }
    } else if (auto* t = dynamic_cast<Text*>(k)) {
      recordText(t->text, t->fontSize * cam.textScale, t->color, t->align, t->bold, t->wrap, t->fit, c, size, std::fabs(s.y),
                 ppu, rot);
    } else if (auto* in = dynamic_cast<TextInput*>(k)) {
      recordTextInput(engine, *in, c, size, std::fabs(s.y), ppu, rot);
    } else if (auto* line = dynamic_cast<Polyline*>(k)) {
      recordPolyline(engine, *line);
    }
  }
}

void SdlRenderer::recordCopy(Tex& t, Color tint, int x, int y, int w, int h, float rot, bool flipX, bool flipY) {
  const std::uint8_t a = byte(tint.a);
  if (a == 0 || w <= 0 || h <= 0) return;
  Cmd c;
  c.kind = Cmd::Kind::Copy;
  c.tex = t.id;
  c.texture = t.texture;
  c.source = &t;
  c.rgba = pack(tint, a);
  c.blend = (t.opaque && a == 255) ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND;
  c.flip = static_cast<std::uint8_t>((flipX ? SDL_FLIP_HORIZONTAL : 0) | (flipY ? SDL_FLIP_VERTICAL : 0));
  const bool turned = std::fabs(rot) >= 0.01f;
  const bool scaled = w != t.w || h != t.h;
  // Smooth scaling of a turned copy costs SDL's software renderer several times a plain one.
  c.linear = scaled && (!turned || !software_);
  c.solid = t.opaque && a == 255 && !turned;
  if (turned) {
    // SDL turns clockwise; the world's positive angle turns counter-clockwise on screen.
    c.angle = -rot;
    if (w > kLargestTurned || h > kLargestTurned) return;
  }
  c.x = x;
  c.y = y;
  c.w = w;
  c.h = h;
  if (scaled && !turned && c.flip == 0 && (x < 0 || y < 0 || x + w > width_ || y + h > height_)) {
    // Only the part on screen is scaled: SDL would scale all of it before clipping.
    const int x0 = std::max(x, 0), y0 = std::max(y, 0);
    const int x1 = std::min(x + w, width_), y1 = std::min(y + h, height_);
    if (x1 <= x0 || y1 <= y0) return;
    const double kx = static_cast<double>(t.w) / w, ky = static_cast<double>(t.h) / h;
    c.sx = static_cast<int>(std::lround((x0 - x) * kx));
    c.sy = static_cast<int>(std::lround((y0 - y) * ky));
    c.sw = std::max(1, std::min(t.w - c.sx, static_cast<int>(std::lround((x1 - x0) * kx))));
    c.sh = std::max(1, std::min(t.h - c.sy, static_cast<int>(std::lround((y1 - y0) * ky))));
    c.x = x0;
    c.y = y0;
    c.w = x1 - x0;
    c.h = y1 - y0;
  }
  next_.cmds.push_back(c);
}

void SdlRenderer::recordImage(const Image& img, Vec2 c, Vec2 size, float rot, bool flipX, bool flipY) {
  if (img.color.a <= 0 || size.x < 0.5f || size.y < 0.5f) return;
  if (veiled_ && !img.picture.empty() && !held(img.picture) && !missing_.count(img.picture) &&
      !pictures_->ready(img.picture)) {
    incomplete_ = true;
    return;
  }
  // Whether the picture was drawn in the last frame, before this frame's use marks it.
  const Tex* before = img.picture.empty() ? nullptr : heldTexture(img.picture);
  const bool shownBefore = before && before->lastUsed + 1 >= frame_;
  Tex* t = img.picture.empty() ? nullptr : picture(img.picture);
  if (!t) {
    recordPlain(img.color, c, size, rot, img.cornerRadius);
    return;
  }
  Vec2 drawn = size;
  if (img.preserveAspect) {
    // Of the shipped picture: a copy at a resting size may stand in for it, rounded.
    const auto shipped = info_.find(img.picture);
    const float aspect = shipped != info_.end() ? static_cast<float>(shipped->second.w) / static_cast<float>(shipped->second.h)
                                                : static_cast<float>(t->w) / static_cast<float>(t->h);
    if (size.x / size.y > aspect) drawn.x = size.y * aspect;
    else drawn.y = size.x / aspect;
  }
  const int w = std::max(1, static_cast<int>(std::lround(drawn.x)));
  const int h = std::max(1, static_cast<int>(std::lround(drawn.y)));
  if (w != t->w || h != t->h) {
    // A large picture coming in under a veil is left out until a worker has made its copy at this
    // size, rather than scaled in the frame; the veil hides that it is missing.
    const bool ahead = veiled_ && window_ && !shownBefore && std::fabs(rot) < 0.01f &&
                       static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4 >= kRestingOnly;
    bool pending = false;
    if (Tex* r = resting(img.picture, w, h, ahead, &pending)) {
      t = r;
    } else if (pending && veiled_) {
      incomplete_ = true;
      return;
    }
  }
  recordCopy(*t, img.color, static_cast<int>(std::lround(c.x - static_cast<float>(w) / 2.f)),
             static_cast<int>(std::lround(c.y - static_cast<float>(h) / 2.f)), w, h, rot, flipX, flipY);
}

void SdlRenderer::recordPlain(Color color, Vec2 c, Vec2 size, float rot, float cornerShare) {
  const std::uint8_t a = byte(color.a);
  if (a == 0 || size.x < 0.5f || size.y < 0.5f) return;
  const int w = std::max(1, static_cast<int>(std::lround(size.x)));
  const int h = std::max(1, static_cast<int>(std::lround(size.y)));
  const int x = static_cast<int>(std::lround(c.x - static_cast<float>(w) / 2.f));
  const int y = static_cast<int>(std::lround(c.y - static_cast<float>(h) / 2.f));
  if (cornerShare > 0) {
    const float radius = std::min(cornerShare, 0.5f) * static_cast<float>(std::min(w, h));
    if (Tex* t = roundedMask(w, h, radius)) recordCopy(*t, color, x, y, w, h, rot, false, false);
    return;
  }
  if (std::fabs(rot) < 0.01f) {
    Cmd f;
    f.kind = Cmd::Kind::Fill;
    f.rgba = pack(color, a);
    f.blend = a == 255 ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND;
    f.solid = a == 255;
    f.x = x;
    f.y = y;
    f.w = w;
    f.h = h;
    next_.cmds.push_back(f);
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
  recordShape(reinterpret_cast<const std::uint8_t*>(v), 4, idx, 6, color);
}

void SdlRenderer::recordShape(const std::uint8_t* verts, std::size_t vertexCount, const int* idx, std::size_t idxCount,
                              Color color) {
  if (vertexCount == 0 || idxCount == 0) return;
  Cmd s;
  s.kind = Cmd::Kind::Shape;
  s.rgba = pack(color, byte(color.a));
  s.first = static_cast<std::uint32_t>(next_.verts.size() / sizeof(SDL_Vertex));
  s.count = static_cast<std::uint32_t>(vertexCount);
  s.idxFirst = static_cast<std::uint32_t>(next_.idx.size());
  s.idxCount = static_cast<std::uint32_t>(idxCount);
  next_.verts.insert(next_.verts.end(), verts, verts + vertexCount * sizeof(SDL_Vertex));
  next_.idx.insert(next_.idx.end(), idx, idx + idxCount);
  next_.cmds.push_back(s);
}

void SdlRenderer::recordText(const std::string& text, float fontSize, Color color, Align align, bool bold, bool wrap,
                             bool fit, Vec2 c, Vec2 box, float scaleY, float ppu, float rot, float* textLeft) {
  if (text.empty() || color.a <= 0 || !this->text().valid()) return;
  Font& font = text_->font(bold);
  const float lineHeightPx = fontSize / 100.f * scaleY * ppu;
  if (lineHeightPx < 1.f) return;
  float emPx = std::round(lineHeightPx * font.unitsPerEm() / font.lineUnits() * 4.f) / 4.f;
  const float wrapEm = (wrap && box.x > 0) ? box.x / emPx : 0.f;
  const TextLayout& layout = text_->layout(text, bold, wrapEm);
  if (fit && !wrap && box.x > 0 && layout.width > 0) {
    // Drawn smaller to stay within its box, the 2-pixel margin of the picture left out.
    const float widthPx = layout.width / font.unitsPerEm() * emPx;
    if (widthPx > box.x) emPx = std::max(1.f, std::floor(emPx * box.x / widthPx * 4.f) / 4.f);
  }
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
    recordCopy(*t, tint, x, y, t->w, t->h, 0, false, false);
    return;
  }
  // Turn about the box centre, not the picture's.
  Cmd k;
  k.kind = Cmd::Kind::Copy;
  k.tex = t->id;
  k.texture = t->texture;
  k.source = t;
  k.rgba = pack(tint, byte(color.a));
  k.blend = SDL_BLENDMODE_BLEND;
  k.pivot = true;
  k.angle = -rot;
  k.x = x;
  k.y = y;
  k.w = t->w;
  k.h = t->h;
  k.px = static_cast<int>(std::lround(c.x)) - x;
  k.py = static_cast<int>(std::lround(c.y)) - y;
  next_.cmds.push_back(k);
}

void SdlRenderer::recordTextInput(Engine& engine, const TextInput& in, Vec2 c, Vec2 size, float scaleY, float ppu,
                                  float rot) {
  recordPlain(Color{1, 1, 1, 0.92f}, c, size, rot, 0.2f);
  const float pad = std::min(size.x, size.y) * 0.25f;
  const Vec2 inner{std::max(0.f, size.x - 2 * pad), size.y};
  const bool empty = in.text.empty();
  const Color col = empty ? in.placeholderColor : in.color;
  float left = c.x + inner.x / 2.f;
  const std::string& shown = empty ? in.placeholder : in.text;
  // Typed Persian runs right to left: the line sits at the right edge and grows leftwards.
  const float fontSize = in.fontSize * view_.textScale;
  recordText(shown, fontSize, col, Align::Right, false, false, false, c, inner, scaleY, ppu, rot, &left);
  if (in.focused && std::fmod(engine.time(), 1.0) < 0.5) {
    // Beside the placeholder, not over its first letter.
    const float caretX = empty ? c.x + inner.x / 2.f + 3.f : left - 2.f;
    const float h = fontSize / 100.f * scaleY * ppu * 0.8f;
    recordPlain(in.color, {caretX, c.y}, {2.f, h}, 0, 0);
  }
}

void SdlRenderer::recordPolyline(Engine& /*engine*/, const Polyline& line) {
  const auto& pts = line.points();
  if (pts.empty() || line.color.a <= 0) return;
  const Camera& cam = view_;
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
  recordShape(reinterpret_cast<const std::uint8_t*>(v.data()), v.size(), idx.data(), idx.size(), line.color);
}

// ---- textures ----

std::optional<SdlRenderer::Tex> SdlRenderer::make(std::vector<std::uint32_t>&& argb, int w, int h, bool opaque) {
  if (w <= 0 || h <= 0 || argb.size() < static_cast<std::size_t>(w) * static_cast<std::size_t>(h)) return std::nullopt;
  if (refuseOver_ > 0 && (w > refuseOver_ || h > refuseOver_)) {
    log::line("Texture not made: " + std::to_string(w) + "x" + std::to_string(h) + " is beyond the limit");
    return std::nullopt;
  }
  Timed timed(stats_.makeMs);
  Tex t;
  if (surface_) {
    t.pixels = std::make_shared<const std::vector<std::uint32_t>>(std::move(argb));
  } else {
    t.texture = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, w, h);
    if (!t.texture || SDL_UpdateTexture(t.texture, nullptr, argb.data(), w * 4) != 0) {
      log::line(std::string("Texture not made: ") + SDL_GetError());
      if (t.texture) SDL_DestroyTexture(t.texture);
      return std::nullopt;
    }
  }
  t.id = nextTexId_++;
  ++stats_.textures;
  stats_.uploaded += static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h);
  t.w = w;
  t.h = h;
  t.opaque = opaque;
  t.lastUsed = frame_;
  t.bytes = static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4;
  textureBytes_ += t.bytes;
  return t;
}

void SdlRenderer::release(Tex& t) {
  if (t.texture) SDL_DestroyTexture(t.texture);
  if (t.surface) SDL_FreeSurface(t.surface);
  t.texture = nullptr;
  t.surface = nullptr;
  t.pixels.reset();
}

SDL_Texture* SdlRenderer::textureOf(Tex& t) {
  if (t.texture || !t.pixels) return t.texture;
  Timed timed(stats_.makeMs);
  t.texture = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, t.w, t.h);
  if (!t.texture || SDL_UpdateTexture(t.texture, nullptr, t.pixels->data(), t.w * 4) != 0) {
    log::line(std::string("Texture not made: ") + SDL_GetError());
    if (t.texture) SDL_DestroyTexture(t.texture);
    t.texture = nullptr;
    return nullptr;
  }
  const std::size_t more = static_cast<std::size_t>(t.w) * static_cast<std::size_t>(t.h) * 4;
  t.bytes += more;
  textureBytes_ += more;
  return t.texture;
}

SDL_Surface* SdlRenderer::surfaceOf(Tex& t) {
  if (t.surface || !t.pixels) return t.surface;
  // Over the pixels themselves; SDL only reads them.
  t.surface = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<std::uint32_t*>(t.pixels->data()), t.w, t.h, 32, t.w * 4,
                                                 SDL_PIXELFORMAT_ARGB8888);
  return t.surface;
}

SdlRenderer::Tex* SdlRenderer::store(std::string key, std::vector<std::uint32_t>&& argb, int w, int h, bool opaque) {
  std::optional<Tex> t = make(std::move(argb), w, h, opaque);
  if (!t) return nullptr;
  return &textures_.insert_or_assign(std::move(key), *t).first->second;
}

SdlRenderer::Tex* SdlRenderer::picture(const std::string& name) {
  if (auto it = pictureTextures_.find(name); it != pictureTextures_.end()) {
    it->second.lastUsed = frame_;
    return &it->second;
  }
  if (auto s = standIns_.find(name); s != standIns_.end()) {
    if (auto it = textures_.find(s->second); it != textures_.end()) {
      it->second.lastUsed = frame_;
      return &it->second;
    }
    standIns_.erase(s);
  }
  if (missing_.count(name)) return nullptr;
  ++stats_.pictureTakes;
  DecodedPicture d;
  {
    Timed timed(stats_.takeMs);
    d = pictures_->take(name);
  }
  if (!d.ok()) {
    missing_.insert(name);
    log::line("Picture missing or unreadable: " + asset("pictures", name + ".png").string() + " (" + d.error + ")");
    return nullptr;
  }
  info_[name] = PictureInfo{d.w, d.h, d.opaque};
  std::optional<Tex> t = make(std::move(d.pixels), d.w, d.h, d.opaque);
  if (!t) {
    // Tried again, it would be read from its file in every frame that shows it.
    missing_.insert(name);
    log::line("Picture drawn as a plain rectangle from now on: " + name);
    return nullptr;
  }
  return &pictureTextures_.insert_or_assign(name, *t).first->second;
}

SdlRenderer::Tex* SdlRenderer::heldTexture(const std::string& name) {
  if (auto it = pictureTextures_.find(name); it != pictureTextures_.end()) return &it->second;
  if (auto s = standIns_.find(name); s != standIns_.end()) {
    if (auto it = textures_.find(s->second); it != textures_.end()) return &it->second;
  }
  return nullptr;
}

SdlRenderer::Tex* SdlRenderer::resting(const std::string& name, int w, int h, bool now, bool* pending) {
  if (onDemand_ || w > kLargestResting || h > kLargestResting) return nullptr;
  std::string key = "s:" + name + ":" + std::to_string(w) + "x" + std::to_string(h);
  if (auto it = textures_.find(key); it != textures_.end()) {
    it->second.lastUsed = frame_;
    // The shipped picture stays for the next time it moves.
    if (auto p = pictureTextures_.find(name); p != pictureTextures_.end()) p->second.lastUsed = frame_;
    return &it->second;
  }
  auto [slot, seenFirst] = rests_.try_emplace(key);
  Rest& r = slot->second;
  const bool steady = !seenFirst && r.lastSeen + 1 == frame_;
  r.lastSeen = frame_;
  if (r.asked) {
    std::optional<DecodedPicture> d = pictures_->takeResized(name, w, h);
    if (!d) {
      if (pending) *pending = r.early;
      return nullptr;
    }
    r.asked = false;
    const std::string madeKey = key;
    Tex* made = d->ok() ? store(std::move(key), std::move(d->pixels), d->w, d->h, d->opaque) : nullptr;
    if (made && window_) {
      // A window draws a large picture at its resting size only, but for a tween: the copy stands
      // in for the shipped one from now on, scaled as it is drawn, instead of both being kept.
      if (auto p = pictureTextures_.find(name); p != pictureTextures_.end() && p->second.bytes >= kRestingOnly) {
        textureBytes_ -= p->second.bytes;
        release(p->second);
        pictureTextures_.erase(p);
        standIns_[name] = madeKey;
      }
    }
    if (!made) {
      // Asked for again, a worker would read and scale the picture every other frame.
      r.failed = true;
      log::line("Picture copy not made, " + name + " is scaled as it is drawn: " + std::to_string(w) + "x" +
                std::to_string(h) + (d->ok() ? std::string() : " (" + d->error + ")"));
    }
    return made;
  }
  if ((steady || now) && !r.failed) {
    r.early = !steady;
    if (pending) *pending = r.early;
    r.name = name;
    r.w = w;
    r.h = h;
    r.asked = true;
    // One asked for at once is asked for at the frame's end, once what the frame let go has gone.
    if (r.early) early_.push_back(key);
    else askResting(r);
  }
  return nullptr;
}

void SdlRenderer::askResting(const Rest& r) {
  // Resized from the shipped pixels the frame holds, not from the file read a second time.
  const auto shipped = pictureTextures_.find(r.name);
  if (shipped != pictureTextures_.end() && shipped->second.pixels)
    pictures_->prefetchResized(r.name, r.w, r.h, shipped->second.pixels, shipped->second.w, shipped->second.h,
                               shipped->second.opaque);
  else
    pictures_->prefetchResized(r.name, r.w, r.h);
}

SdlRenderer::Tex* SdlRenderer::roundedMask(int w, int h, float radius) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "r:%dx%d:%.1f", w, h, static_cast<double>(radius));
  std::string key = buf;
  if (auto it = textures_.find(key); it != textures_.end()) {
    it->second.lastUsed = frame_;
    return &it->second;
  }
  std::vector<std::uint32_t> out(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
  const float hx = static_cast<float>(w) / 2.f, hy = static_cast<float>(h) / 2.f;
  for (int y = 0; y < h; ++y) {
    std::uint32_t* row = out.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(w);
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
  return store(std::move(key), std::move(out), w, h, false);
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
  ++stats_.texts;
  Timed timed(stats_.textMs);
  const TextBitmap bmp = text_->font(bold).rasterise(layout, emPx, align);
  if (bmp.width <= 0 || bmp.height <= 0) return nullptr;
  std::vector<std::uint32_t> out(static_cast<std::size_t>(bmp.width) * static_cast<std::size_t>(bmp.height));
  // The colour is baked in so an unchanged text is a plain blended copy, without modulation.
  const std::uint32_t rgb = (static_cast<std::uint32_t>(byte(color.r)) << 16) |
                            (static_cast<std::uint32_t>(byte(color.g)) << 8) | byte(color.b);
  for (int y = 0; y < bmp.height; ++y) {
    std::uint32_t* row = out.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(bmp.width);
    const std::uint8_t* a = bmp.alpha.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(bmp.width);
    for (int x = 0; x < bmp.width; ++x) row[x] = (static_cast<std::uint32_t>(a[x]) << 24) | rgb;
  }
  return store(std::move(key), std::move(out), bmp.width, bmp.height, false);
}

void SdlRenderer::evict() {
  Timed timed(stats_.evictMs);
  auto drop = [this](auto& map, auto it) {
    if (&map == &textures_) {
      // A copy that stood in for a picture of this screen: the shipped one is read ahead again,
      // so that showing it again later does not read its file in a frame.
      for (auto s = standIns_.begin(); s != standIns_.end(); ++s) {
        if (s->second != it->first) continue;
        if (screenPictures_.count(s->first)) pictures_->prefetch(s->first);
        standIns_.erase(s);
        break;
      }
    }
    textureBytes_ -= it->second.bytes;
    release(it->second);
    return map.erase(it);
  };
  if (frame_ % 30 == 0) {
    for (auto it = rests_.begin(); it != rests_.end();) {
      if (frame_ - it->second.lastSeen <= kKeepFrames) {
        ++it;
        continue;
      }
      // A copy made for a size no longer drawn is thrown away; one still being made waits.
      if (it->second.asked) {
        if (!pictures_->takeResized(it->second.name, it->second.w, it->second.h)) {
          ++it;
          continue;
        }
      }
      it = rests_.erase(it);
    }
    for (auto it = textures_.begin(); it != textures_.end();) {
      it = frame_ - it->second.lastUsed > kKeepFrames ? drop(textures_, it) : std::next(it);
    }
  }
  // A copy about to be made takes the place of large ones this frame did not draw: they go now.
  const std::uint64_t spare = early_.empty() ? 1 : 0;
  for (auto it = textures_.begin(); window_ && it != textures_.end();) {
    if (it->second.bytes < kLargeTexture || it->second.lastUsed + spare >= frame_) {
      ++it;
      continue;
    }
    std::shared_ptr<const std::vector<std::uint32_t>> pixels = std::move(it->second.pixels);
    it = drop(textures_, it);
    pictures_->dispose(std::move(pixels));
  }
  if (frame_ % 30 == 0) {
    // The screen's own pictures stay: a panel shown again later should not be read again.
    for (auto it = pictureTextures_.begin(); it != pictureTextures_.end();) {
      const bool keep = frame_ - it->second.lastUsed <= kKeepFrames || screenPictures_.count(it->first);
      it = keep ? std::next(it) : drop(pictureTextures_, it);
    }
  }
  while (textureBytes_ > kTextureBudget) {
    // The oldest of both tables, never one drawn in this frame.
    std::unordered_map<std::string, Tex>* table = nullptr;
    std::unordered_map<std::string, Tex>::iterator oldest;
    for (auto* map : {&textures_, &pictureTextures_}) {
      for (auto it = map->begin(); it != map->end(); ++it) {
        if (it->second.lastUsed == frame_) continue;
        if (!table || it->second.lastUsed < oldest->second.lastUsed) {
          table = map;
          oldest = it;
        }
      }
    }
    if (!table) break;
    drop(*table, oldest);
  }
}

// ---- reading the frame ----

bool SdlRenderer::readFrame(std::vector<std::uint32_t>& argb, int& width, int& height) {
  if (onDemand_ && stale_ && engine_) {
    stale_ = false;
    draw(*engine_);
  }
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
  DecodedPicture p = decodePicture(file);
  if (!p.ok()) return false;
  width = p.w;
  height = p.h;
  argb = std::move(p.pixels);
  return true;
}

bool writePng(const std::filesystem::path& file, const std::vector<std::uint32_t>& argb, int w, int h,
              std::string* error) {
  if (w <= 0 || h <= 0 || argb.size() < static_cast<std::size_t>(w) * static_cast<std::size_t>(h)) {
    if (error) *error = "no pixels";
    return false;
  }
  return encodePicture(file, argb.data(), w, h, error);
}

}  // namespace px::sdl
