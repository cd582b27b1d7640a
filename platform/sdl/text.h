#pragma once
// Persian text: bidi order with FriBiDi (the paragraph is right-to-left), shaping with HarfBuzz per
// run, glyphs rasterised with FreeType. Layouts are in font units, so one layout serves every
// drawn size; only a text that changes is shaped again.
#include <cstdint>
#include <filesystem>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/widgets.h"

namespace px::sdl {

struct PlacedGlyph {
  std::uint32_t glyph = 0;
  float x = 0, y = 0;   // pen position in font units from the line's left end, y up
};

struct TextLine {
  std::vector<PlacedGlyph> glyphs;   // visual order, left to right
  float width = 0;                   // font units
};

struct TextLayout {
  std::uint64_t id = 0;              // unique per shaped entry: drawn pictures of it key on this
  std::vector<TextLine> lines;
  float width = 0;                   // widest line, font units
};

// An 8-bit coverage picture of a laid-out text.
struct TextBitmap {
  int width = 0, height = 0;
  std::vector<std::uint8_t> alpha;   // width * height
};

class Font {
 public:
  // Empty font (valid() false) with a logged reason when the file cannot be read.
  explicit Font(const std::filesystem::path& file);
  ~Font();
  Font(const Font&) = delete;
  Font& operator=(const Font&) = delete;

  bool valid() const { return ft_face_ != nullptr; }
  float unitsPerEm() const { return upem_; }
  // Ascender minus descender, in font units: the line height.
  float lineUnits() const { return ascender_ - descender_; }
  float ascender() const { return ascender_; }

  // The font's own glyph for a character, before any shaping (0 when it has none).
  std::uint32_t glyphIndex(char32_t c) const;
  // Shapes one paragraph-ordered line (logical order in, visual order out).
  TextLine shapeLine(const std::u32string& logical) const;
  // Width of a piece of text alone, in font units (for wrapping).
  float measure(const std::u32string& logical) const;
  // Rasterises a layout at emPx pixels per em; lines are aligned within the widest line.
  TextBitmap rasterise(const TextLayout& layout, float emPx, Align align) const;

  // How many times a run went through HarfBuzz (tests count them).
  mutable std::uint64_t shapeCalls = 0;

 private:
  void shapeRun(const std::u32string& text, std::size_t begin, std::size_t end, bool rtl, TextLine& out,
                float& pen) const;

  void* ft_library_ = nullptr;   // FT_Library
  void* ft_face_ = nullptr;      // FT_Face
  void* hb_font_ = nullptr;      // hb_font_t*
  std::vector<unsigned char> data_;
  float upem_ = 1000, ascender_ = 0, descender_ = 0;
};

// Shaped texts by (text, bold, wrap width in em); unused entries go after a while.
std::u32string toU32(const std::string& utf8);

class TextCache {
 public:
  TextCache(const std::filesystem::path& regular, const std::filesystem::path& bold);

  // A layout of text; wrapEm > 0 breaks lines at spaces so no line is wider than that many em.
  const TextLayout& layout(const std::string& text, bool bold, float wrapEm);
  Font& font(bool bold) { return bold && bold_.valid() ? bold_ : regular_; }
  bool valid() const { return regular_.valid(); }

  // Call once per drawn frame: entries not used for `keepFrames` frames are dropped.
  void endFrame(std::uint64_t keepFrames = 300);
  std::size_t size() const { return entries_.size(); }
  std::uint64_t shapeCalls() const { return regular_.shapeCalls + bold_.shapeCalls; }

 private:
  struct Entry {
    TextLayout layout;
    std::uint64_t lastUsed = 0;
  };
  TextLayout build(const std::string& text, Font& f, float wrapEm);

  Font regular_, bold_;
  std::unordered_map<std::string, Entry> entries_;
  std::uint64_t frame_ = 0;
  std::uint64_t nextId_ = 1;
};

}  // namespace px::sdl
