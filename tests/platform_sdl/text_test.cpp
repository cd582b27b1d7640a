#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "platform/package.h"
#include "platform/sdl/renderer.h"
#include "platform/sdl/text.h"

namespace px::sdl {
namespace {

const std::filesystem::path kGolden = std::filesystem::path(PELLIX_TEST_DIR) / "golden";

std::string sha256(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned len = 0;
  EVP_Digest(data.data(), data.size(), md, &len, EVP_sha256(), nullptr);
  std::string hex;
  char buf[3];
  for (unsigned i = 0; i < len; ++i) {
    std::snprintf(buf, sizeof buf, "%02x", md[i]);
    hex += buf;
  }
  return hex;
}

struct TextFixture : ::testing::Test {
  static TextCache& cache() {
    static TextCache c(asset("fonts", "Vazirmatn-Regular.ttf"), asset("fonts", "Vazirmatn-Bold.ttf"));
    return c;
  }
  Font& font() { return cache().font(false); }
  std::vector<std::uint32_t> glyphs(const TextLine& line) {
    std::vector<std::uint32_t> out;
    for (const PlacedGlyph& g : line.glyphs) out.push_back(g.glyph);
    return out;
  }
  std::uint32_t g(char32_t c) { return font().glyphIndex(c); }
};

// The goldens were looked at and approved; a change of font or shaping shows here first.
TEST(Fonts, CommittedFontsAreTheApprovedOnes) {
  EXPECT_EQ(sha256(asset("fonts", "Vazirmatn-Regular.ttf")),
            "b69fd4c680b8f3f225feabcc655a2c585d97627b8f5f5c0f9985e894069f3a56");
  EXPECT_EQ(sha256(asset("fonts", "Vazirmatn-Bold.ttf")),
            "f635fdbea28f265de395ba83b4b1570dcf2f58d13c65469e61903b1c2d2ae723");
}

TEST_F(TextFixture, DigitsAndLatinKeepTheirOrderInsideRightToLeftText) {
  // Visual order, left to right: the number stands left of the word it follows.
  const TextLine level = font().shapeLine(toU32("مرحله 12"));
  ASSERT_GE(level.glyphs.size(), 4u);
  EXPECT_EQ(level.glyphs[0].glyph, g(U'1'));
  EXPECT_EQ(level.glyphs[1].glyph, g(U'2'));
  const TextLine season = font().shapeLine(toU32("فصل 3"));
  EXPECT_EQ(season.glyphs.front().glyph, g(U'3'));
  // A Latin word reads left to right in the middle of the line.
  const std::vector<std::uint32_t> latin = glyphs(font().shapeLine(toU32("بازی Pellix خوب")));
  const std::vector<std::uint32_t> word{g(U'P'), g(U'e'), g(U'l'), g(U'l'), g(U'i'), g(U'x')};
  const auto at = std::search(latin.begin(), latin.end(), word.begin(), word.end());
  ASSERT_NE(at, latin.end());
  EXPECT_GT(at - latin.begin(), 0);
  EXPECT_LT(at + 6, latin.end());
  // Digits alone in a right-to-left paragraph still read left to right.
  EXPECT_EQ(glyphs(font().shapeLine(toU32("120"))), (std::vector<std::uint32_t>{g(U'1'), g(U'2'), g(U'0')}));
}

TEST_F(TextFixture, LettersJoinAndTheFirstLetterIsRightmost) {
  const TextLine word = font().shapeLine(toU32("سکه"));
  ASSERT_EQ(word.glyphs.size(), 3u);
  for (const PlacedGlyph& p : word.glyphs) EXPECT_NE(p.glyph, 0u) << "a letter the font lacks";
  // Rightmost is seen in its initial form, not the isolated one of the character map.
  EXPECT_NE(word.glyphs.back().glyph, g(U'س'));
  EXPECT_NE(word.glyphs.back().glyph, 0u);
  // The final heh is leftmost, and lam with alef become one ligature.
  EXPECT_NE(word.glyphs.front().glyph, g(U'ه'));
  EXPECT_EQ(font().shapeLine(toU32("سلام")).glyphs.size(), 3u);
  for (std::size_t i = 1; i < word.glyphs.size(); ++i) EXPECT_GT(word.glyphs[i].x, word.glyphs[i - 1].x);
}

TEST_F(TextFixture, WrapsAtSpacesWithinTheWidthAndBreaksAtNewlines) {
  const std::string text = "مراحل جذاب Pellix منتظر تو هستن ، یه سر بزن !!";
  const TextLayout& one = cache().layout(text, false, 0);
  ASSERT_EQ(one.lines.size(), 1u);
  const float wrapEm = one.width / font().unitsPerEm() / 2.5f;
  const TextLayout& wrapped = cache().layout(text, false, wrapEm);
  EXPECT_GE(wrapped.lines.size(), 3u);
  for (const TextLine& l : wrapped.lines) EXPECT_LE(l.width, wrapEm * font().unitsPerEm() + 1);
  EXPECT_EQ(cache().layout("سکه\nرایگان", false, 0).lines.size(), 2u);
  EXPECT_EQ(cache().layout("", false, 0).lines.size(), 1u);
}

// Coverage as dark text on white, so the approved files are easy to look at.
std::vector<std::uint32_t> toPicture(const TextBitmap& b) {
  std::vector<std::uint32_t> out(b.alpha.size());
  for (std::size_t i = 0; i < b.alpha.size(); ++i) {
    const std::uint32_t v = 255u - b.alpha[i];
    out[i] = 0xFF000000u | (v << 16) | (v << 8) | v;
  }
  return out;
}

TEST_F(TextFixture, PersianStringsMatchTheApprovedPictures) {
  struct Case {
    const char* file;
    const char* text;
    bool bold;
  };
  const Case cases[] = {
      {"level_12.png", "مرحله 12", false},
      {"season_3.png", "فصل 3", true},
      {"latin_inside.png", "مراحل جذاب Pellix منتظر تو هستن ، یه سر بزن !!", false},
      {"free_coins.png", "یه سر بزن ، سکه رایگان بگیر !!", false},
  };
  const bool approve = std::getenv("PELLIX_APPROVE_GOLDEN") != nullptr;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const TextBitmap bmp = cache().font(c.bold).rasterise(cache().layout(c.text, c.bold, 0), 40.f, Align::Center);
    const std::vector<std::uint32_t> got = toPicture(bmp);
    const std::filesystem::path file = kGolden / c.file;
    if (approve) {
      std::string why;
      ASSERT_TRUE(writePng(file, got, bmp.width, bmp.height, &why)) << why;
      continue;
    }
    std::vector<std::uint32_t> want;
    int w = 0, h = 0;
    ASSERT_TRUE(readPng(file, want, w, h)) << "no approved picture; run with PELLIX_APPROVE_GOLDEN=1 and look at it";
    ASSERT_EQ(w, bmp.width);
    ASSERT_EQ(h, bmp.height);
    int off = 0;
    for (std::size_t i = 0; i < got.size(); ++i) {
      const int d = std::abs(static_cast<int>(got[i] & 0xFF) - static_cast<int>(want[i] & 0xFF));
      if (d > 24) ++off;
    }
    // Small rasteriser differences only: a moved or missing letter changes far more pixels.
    EXPECT_LE(off, static_cast<int>(got.size() / 200)) << off << " pixels differ";
  }
}

}  // namespace
}  // namespace px::sdl
