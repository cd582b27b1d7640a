#include "platform/sdl/text.h"

#include <fribidi.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include <hb.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>

#include "platform/log.h"
#include "platform/utf8.h"

namespace px::sdl {
namespace {

FT_Face face(void* p) { return static_cast<FT_Face>(p); }

}  // namespace

std::u32string toU32(const std::string& s) {
  std::u32string out;
  const std::u16string u16 = utf8::toU16(s);
  for (std::size_t i = 0; i < u16.size(); ++i) {
    char32_t c = u16[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < u16.size() && u16[i + 1] >= 0xDC00 && u16[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (u16[i + 1] - 0xDC00);
      ++i;
    }
    out.push_back(c);
  }
  return out;
}

namespace {

struct Run {
  std::size_t begin, end;
  FriBidiLevel level;
};

}  // namespace

Font::Font(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    log::line("Font missing: " + file.string());
    return;
  }
  data_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  FT_Library lib = nullptr;
  if (FT_Init_FreeType(&lib) != 0) {
    log::line("FreeType did not start");
    return;
  }
  ft_library_ = lib;
  FT_Face f = nullptr;
  if (FT_New_Memory_Face(lib, data_.data(), static_cast<FT_Long>(data_.size()), 0, &f) != 0 || !FT_IS_SCALABLE(f)) {
    log::line("Font unreadable: " + file.string());
    if (f) FT_Done_Face(f);
    return;
  }
  ft_face_ = f;
  upem_ = static_cast<float>(f->units_per_EM);
  ascender_ = static_cast<float>(f->ascender);
  descender_ = static_cast<float>(f->descender);
  hb_blob_t* blob = hb_blob_create(reinterpret_cast<const char*>(data_.data()), static_cast<unsigned>(data_.size()),
                                   HB_MEMORY_MODE_READONLY, nullptr, nullptr);
  hb_face_t* hface = hb_face_create(blob, 0);
  hb_font_t* hfont = hb_font_create(hface);
  hb_font_set_scale(hfont, static_cast<int>(upem_), static_cast<int>(upem_));
  hb_face_destroy(hface);
  hb_blob_destroy(blob);
  hb_font_ = hfont;
}

Font::~Font() {
  if (hb_font_) hb_font_destroy(static_cast<hb_font_t*>(hb_font_));
  if (ft_face_) FT_Done_Face(face(ft_face_));
  if (ft_library_) FT_Done_FreeType(static_cast<FT_Library>(ft_library_));
}

void Font::shapeRun(const std::u32string& text, std::size_t begin, std::size_t end, bool rtl, TextLine& out,
                    float& pen) const {
  ++shapeCalls;
  hb_buffer_t* buf = hb_buffer_create();
  // The whole line goes in as context so letters join across the run's edges when they may.
  hb_buffer_add_utf32(buf, reinterpret_cast<const std::uint32_t*>(text.data()), static_cast<int>(text.size()),
                      static_cast<unsigned>(begin), static_cast<int>(end - begin));
  hb_buffer_set_direction(buf, rtl ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
  hb_buffer_guess_segment_properties(buf);
  hb_shape(static_cast<hb_font_t*>(hb_font_), buf, nullptr, 0);
  unsigned n = 0;
  const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf, &n);
  const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buf, &n);
  for (unsigned i = 0; i < n; ++i) {
    out.glyphs.push_back({info[i].codepoint, pen + static_cast<float>(pos[i].x_offset),
                          static_cast<float>(pos[i].y_offset)});
    pen += static_cast<float>(pos[i].x_advance);
  }
  hb_buffer_destroy(buf);
}

TextLine Font::shapeLine(const std::u32string& logical) const {
  TextLine line;
  if (!hb_font_ || logical.empty()) return line;
  const auto n = static_cast<FriBidiStrIndex>(logical.size());
  const auto* chars = reinterpret_cast<const FriBidiChar*>(logical.data());
  std::vector<FriBidiCharType> types(logical.size());
  std::vector<FriBidiBracketType> brackets(logical.size());
  std::vector<FriBidiLevel> levels(logical.size());
  fribidi_get_bidi_types(chars, n, types.data());
  fribidi_get_bracket_types(chars, n, types.data(), brackets.data());
  // The interface is Persian: every paragraph is right-to-left, whatever its first letter.
  FriBidiParType dir = FRIBIDI_PAR_RTL;
  if (fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), n, &dir, levels.data()) == 0) {
    std::fill(levels.begin(), levels.end(), FriBidiLevel{1});
  }

  std::vector<Run> runs;
  for (std::size_t i = 0; i < logical.size(); ++i) {
    if (runs.empty() || runs.back().level != levels[i]) runs.push_back({i, i + 1, levels[i]});
    else runs.back().end = i + 1;
  }
  // Visual order of the runs: from the highest level down to the lowest odd one, reverse every
  // stretch of runs at that level or above.
  int maxLevel = 0, minOdd = 127;
  for (const Run& r : runs) {
    maxLevel = std::max(maxLevel, static_cast<int>(r.level));
    if (r.level % 2 == 1) minOdd = std::min(minOdd, static_cast<int>(r.level));
  }
  for (int lvl = maxLevel; lvl >= minOdd && lvl > 0; --lvl) {
    for (std::size_t i = 0; i < runs.size();) {
      if (runs[i].level < lvl) {
        ++i;
        continue;
      }
      std::size_t j = i;
      while (j < runs.size() && runs[j].level >= lvl) ++j;
      std::reverse(runs.begin() + static_cast<long>(i), runs.begin() + static_cast<long>(j));
      i = j;
    }
  }
  float pen = 0;
  for (const Run& r : runs) shapeRun(logical, r.begin, r.end, r.level % 2 == 1, line, pen);
  line.width = pen;
  return line;
}

std::uint32_t Font::glyphIndex(char32_t c) const {
  return ft_face_ ? FT_Get_Char_Index(face(ft_face_), static_cast<FT_ULong>(c)) : 0;
}

float Font::measure(const std::u32string& logical) const { return shapeLine(logical).width; }

TextBitmap Font::rasterise(const TextLayout& layout, float emPx, Align align) const {
  TextBitmap bmp;
  if (!ft_face_ || layout.lines.empty()) return bmp;
  emPx = std::clamp(emPx, 1.f, 512.f);
  FT_Face f = face(ft_face_);
  FT_Set_Char_Size(f, 0, static_cast<FT_F26Dot6>(std::lround(emPx * 64.f)), 72, 72);
  const float scale = emPx / upem_;
  const float lineH = lineUnits() * scale;
  const int pad = 2;
  bmp.width = std::min(4096, static_cast<int>(std::ceil(layout.width * scale)) + 2 * pad);
  bmp.height = std::min(4096, static_cast<int>(std::ceil(lineH * static_cast<float>(layout.lines.size()))) + 2 * pad);
  bmp.alpha.assign(static_cast<std::size_t>(bmp.width) * static_cast<std::size_t>(bmp.height), 0);
  const float inner = static_cast<float>(bmp.width - 2 * pad);

  for (std::size_t li = 0; li < layout.lines.size(); ++li) {
    const TextLine& line = layout.lines[li];
    const float lw = line.width * scale;
    float x0 = static_cast<float>(pad);
    if (align == Align::Center) x0 += (inner - lw) / 2.f;
    if (align == Align::Right) x0 += inner - lw;
    const float baseline = static_cast<float>(pad) + ascender_ * scale + lineH * static_cast<float>(li);
    for (const PlacedGlyph& g : line.glyphs) {
      const float px = x0 + g.x * scale;
      const float py = baseline - g.y * scale;
      const float ix = std::floor(px), iy = std::floor(py);
      if (FT_Load_Glyph(f, g.glyph, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0) continue;
      FT_GlyphSlot slot = f->glyph;
      if (slot->format != FT_GLYPH_FORMAT_OUTLINE) continue;
      // Joined letters meet at fractional positions: move the outline, not the bitmap.
      FT_Outline_Translate(&slot->outline, static_cast<FT_Pos>(std::lround((px - ix) * 64.f)),
                           -static_cast<FT_Pos>(std::lround((py - iy) * 64.f)));
      if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) continue;
      const FT_Bitmap& b = slot->bitmap;
      const int ox = static_cast<int>(ix) + slot->bitmap_left;
      const int oy = static_cast<int>(iy) - slot->bitmap_top;
      const int pitch = std::abs(b.pitch);
      for (unsigned row = 0; row < b.rows; ++row) {
        const int y = oy + static_cast<int>(row);
        if (y < 0 || y >= bmp.height) continue;
        const unsigned char* src = b.buffer + static_cast<std::ptrdiff_t>(row) * pitch;
        std::uint8_t* dst = bmp.alpha.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(bmp.width);
        for (unsigned col = 0; col < b.width; ++col) {
          const int x = ox + static_cast<int>(col);
          if (x < 0 || x >= bmp.width) continue;
          const unsigned a = src[col], d = dst[x];
          dst[x] = static_cast<std::uint8_t>(d + a - (d * a + 127) / 255);   // coverage "over"
        }
      }
    }
  }
  return bmp;
}

TextCache::TextCache(const std::filesystem::path& regular, const std::filesystem::path& bold)
    : regular_(regular), bold_(bold) {}

TextLayout TextCache::build(const std::string& text, Font& f, float wrapEm) {
  TextLayout out;
  const std::u32string all = toU32(text);
  std::size_t start = 0;
  const float wrapUnits = wrapEm * f.unitsPerEm();
  while (start <= all.size()) {
    std::size_t nl = all.find(U'\n', start);
    if (nl == std::u32string::npos) nl = all.size();
    const std::u32string para = all.substr(start, nl - start);
    if (wrapUnits <= 0) {
      out.lines.push_back(f.shapeLine(para));
    } else {
      std::u32string current;
      std::size_t i = 0;
      while (i <= para.size()) {
        std::size_t sp = para.find(U' ', i);
        if (sp == std::u32string::npos) sp = para.size();
        const std::u32string word = para.substr(i, sp - i);
        std::u32string candidate = current.empty() ? word : current + U' ' + word;
        if (current.empty() || f.measure(candidate) <= wrapUnits) {
          current = std::move(candidate);
        } else {
          out.lines.push_back(f.shapeLine(current));
          current = word;
        }
        i = sp + 1;
      }
      out.lines.push_back(f.shapeLine(current));
    }
    start = nl + 1;
  }
  for (const TextLine& l : out.lines) out.width = std::max(out.width, l.width);
  return out;
}

const TextLayout& TextCache::layout(const std::string& text, bool bold, float wrapEm) {
  const long wrapKey = wrapEm > 0 ? std::lround(wrapEm * 64.f) : 0;
  std::string key;
  key.reserve(text.size() + 16);
  key += bold ? 'B' : 'R';
  key += std::to_string(wrapKey);
  key += '\x1f';
  key += text;
  auto it = entries_.find(key);
  if (it == entries_.end()) {
    Entry e;
    e.layout = build(text, font(bold), wrapKey > 0 ? static_cast<float>(wrapKey) / 64.f : 0.f);
    e.layout.id = nextId_++;
    it = entries_.emplace(std::move(key), std::move(e)).first;
  }
  it->second.lastUsed = frame_;
  return it->second.layout;
}

void TextCache::endFrame(std::uint64_t keepFrames) {
  ++frame_;
  if (frame_ % 60 != 0) return;
  std::erase_if(entries_, [&](const auto& kv) { return frame_ - kv.second.lastUsed > keepFrames; });
}

}  // namespace px::sdl
