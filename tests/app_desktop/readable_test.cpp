#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <optional>
#include <sstream>

#include "board/tracing.h"
#include "kit/text_size.h"
#include "platform/package.h"
#include "platform/sdl/renderer.h"
#include "platform/sdl/text.h"
#include "tests/app_desktop/desktop_fixture.h"

namespace pellix::testing {
namespace {

// Every screen a player can reach, and how long it runs before it is looked at (the loading screen
// moves on after 3.9 s).
struct ScreenCase {
  const char* name;
  double seconds;
};
const ScreenCase kScreens[] = {{"Loading", 1.0},         {"Velora", 1.5},  {"Levels", 1.5},  {"Offline", 3.0},
                               {"ConnectToOnline", 1.5}, {"Online", 3.0},  {"leaderboard", 1.5},
                               {"Profile", 1.5},         {"Spinner", 1.5}, {"Ligue", 3.0},   {"TestGame", 1.0}};

std::string pathOf(const px::GameObject& g) {
  std::string p = g.name;
  for (const px::GameObject* a = g.parent(); a; a = a->parent()) p = a->name + "/" + p;
  return p;
}

// Every object of the screen, shown or not, depth first.
void everyObject(px::GameObject& g, const std::function<void(px::GameObject&)>& fn) {
  fn(g);
  for (px::GameObject* c : std::vector<px::GameObject*>(g.children())) everyObject(*c, fn);
}

// ---- Text in its box at the larger size ----------------------------------------------------

struct TextFits : DesktopFixture {
  px::sdl::TextCache fonts{px::asset("fonts", "Vazirmatn-Regular.ttf"), px::asset("fonts", "Vazirmatn-Bold.ttf")};

  // The drawn text's width and height as the renderer lays it out, in the object's own units; both
  // grow with the object's scale as its box does, so the comparison holds for a panel that is
  // scaled down while hidden too.
  struct Extent {
    float width, height, boxW, boxH;
  };
  Extent measure(const px::GameObject& g, const std::string& text, float fontSize, bool bold, bool wrap) {
    const px::Vec3 s = g.lossyScale();
    const float sx = std::fabs(s.x), sy = std::fabs(s.y);
    const float ratio = (sx > 0 && sy > 0) ? sx / sy : 1.f;
    const float boxW = g.size.x * ratio, boxH = g.size.y;
    const float line = fontSize * engine->camera().textScale / 100.f;
    px::sdl::Font& font = fonts.font(bold);
    const float em = line * font.unitsPerEm() / font.lineUnits();
    const px::sdl::TextLayout& layout = fonts.layout(text, bold, (wrap && boxW > 0) ? boxW / em : 0.f);
    Extent e{layout.width / font.unitsPerEm() * em, line * static_cast<float>(layout.lines.size()), boxW, boxH};
    if (const auto* t = g.getComponent<px::Text>(); t && t->fit && !wrap && e.width > boxW && boxW > 0) {
      // Drawn smaller, to its box.
      e.height *= boxW / e.width;
      e.width = boxW;
    }
    return e;
  }

  // Texts of the current screen that leave their box, one line each.
  std::vector<std::string> overflowing(const std::string& screen) {
    std::vector<std::string> out;
    constexpr float kSlack = 0.01f;   // world units: about a pixel
    for (px::GameObject* r : std::vector<px::GameObject*>(engine->roots())) {
      everyObject(*r, [&](px::GameObject& g) {
        std::string text;
        float size = 0;
        bool bold = false, wrap = false;
        if (const auto* t = g.getComponent<px::Text>()) {
          text = t->text;
          size = t->fontSize;
          bold = t->bold;
          wrap = t->wrap;
        } else if (const auto* in = g.getComponent<px::TextInput>()) {
          // The field keeps a quarter of its height free at each end.
          text = in->text.empty() ? in->placeholder : in->text;
          size = in->fontSize;
        } else {
          return;
        }
        if (text.empty()) return;
        Extent e = measure(g, text, size, bold, wrap);
        if (g.getComponent<px::TextInput>()) e.boxW -= std::min(e.boxW, e.boxH) * 0.5f;
        if (e.width <= e.boxW + kSlack && e.height <= e.boxH + kSlack) return;
        std::ostringstream line;
        line << screen << ": " << pathOf(g) << " \"" << text << "\" needs " << e.width << " x " << e.height
             << ", box " << e.boxW << " x " << e.boxH;
        out.push_back(line.str());
      });
    }
    return out;
  }
};

TEST_F(TextFits, EveryTextOfEveryScreenStaysInItsBoxAtTheLargerSize) {
  ASSERT_TRUE(fonts.valid());
  engine->settings().setInt(textsize::kKey, 1);
  std::vector<std::string> out;
  for (const ScreenCase& s : kScreens) {
    open(s.name, s.seconds);
    EXPECT_FLOAT_EQ(engine->camera().textScale, textsize::kLargeScale) << s.name;
    for (std::string& line : overflowing(s.name)) out.push_back(std::move(line));
    // The traced word at its longest: eight letters in a verdict's size, and the found-before text.
    Cursor* cursor = Cursor::Instance.get(*engine);
    if (px::Text* word = cursor ? cursor->wordText.get() : nullptr) {
      for (const auto& [text, size] : {std::pair<const char*, float>{"رااهزاگب", 60}, {"قبلا پیدا شده!", 50}}) {
        word->text = text;
        word->fontSize = size;
        for (std::string& line : overflowing(std::string(s.name) + " word")) out.push_back(std::move(line));
      }
      word->text.clear();
    }
  }
  std::ostringstream all;
  for (const std::string& line : out) all << line << "\n";
  EXPECT_TRUE(out.empty()) << out.size() << " texts leave their box:\n" << all.str();
}

// The game screen's top bar: the level caption, at its longest, stays between its left neighbour
// and the coin box at either text size.
TEST_F(TextFits, TheLevelCaptionStaysBetweenTheButtonsAndTheCoinBox) {
  ASSERT_TRUE(fonts.valid());
  struct Case {
    const char* screen;
    const char* caption;   // nullptr: the screen's own
    const char* leftNeighbour;
  };
  for (const Case c : {Case{"Offline", "مرحله 3495", "LevelMapButton"}, Case{"Daily", nullptr, "SettingButton"}}) {
    for (const bool large : {false, true}) {
      SCOPED_TRACE(std::string(c.screen) + (large ? " large" : " small"));
      engine->settings().setInt(textsize::kKey, large ? 1 : 0);
      open(c.screen, 0.5);
      px::GameObject* caption = engine->find("LevelCaption");
      px::GameObject* left = engine->find(c.leftNeighbour);
      px::GameObject* coins = engine->find("CoinBox");
      ASSERT_TRUE(caption && left && coins);
      auto* t = caption->getComponent<px::Text>();
      if (c.caption) t->text = c.caption;
      ASSERT_FALSE(t->text.empty());
      EXPECT_EQ(engine->find("LevelMapButton") != nullptr, std::string(c.screen) == "Offline");
      // Edges in world units; the text is centred in its object.
      const auto edges = [](const px::GameObject& g, float width) {
        return std::pair{g.position().x - width / 2, g.position().x + width / 2};
      };
      const float sy = std::fabs(caption->lossyScale().y);
      const Extent e = measure(*caption, t->text, t->fontSize, t->bold, t->wrap);
      const auto [textLeft, textRight] = edges(*caption, e.width * sy);
      const float leftEdge = edges(*left, left->size.x * std::fabs(left->lossyScale().x)).second;
      const float coinEdge = edges(*coins, coins->size.x * std::fabs(coins->lossyScale().x)).first;
      EXPECT_GT(textLeft, leftEdge) << t->text;
      EXPECT_LT(textRight, coinEdge) << t->text;
      EXPECT_LE(e.width, e.boxW + 0.01f);
    }
  }
}

// ---- The main texts drawn larger -----------------------------------------------------------

// A screen drawn to pixels and read back, with and without a text.
struct DrawnFixture : DesktopFixture {
  std::unique_ptr<px::sdl::SdlRenderer> renderer = px::sdl::SdlRenderer::onDemand();
  std::vector<std::uint32_t> shown, hidden;
  int w = 0, h = 0;

  void frame(std::vector<std::uint32_t>& out) {
    renderer->render(*engine);
    ASSERT_TRUE(renderer->readFrame(out, w, h));
  }
};

// Drawn from the frame's pixels, so that whatever keeps a text at its old size (a fit to its box,
// a layout that makes up for the scale) is caught, wherever it is done.
struct TextGrows : DrawnFixture {

  // The width and height in pixels of what the text draws: the pixels it changes, drawn with its
  // hidden panels shown at full size; nothing when it draws nothing.
  std::optional<std::pair<int, int>> drawn(px::Text& t) {
    std::vector<std::pair<px::GameObject*, px::Vec3>> opened;
    for (px::GameObject* a = &t.gameObject(); a; a = a->parent()) {
      if (a->activeSelf()) continue;
      opened.emplace_back(a, a->localScale());
      a->setActive(true);
      a->setLocalScale({1, 1, 1});
    }
    t.enabled = false;
    frame(hidden);
    t.enabled = true;
    frame(shown);
    for (auto& [a, scale] : opened) {
      a->setLocalScale(scale);
      a->setActive(false);
    }
    int x0 = w, y0 = h, x1 = -1, y1 = -1;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const std::size_t i = static_cast<std::size_t>(y * w + x);
        if (shown[i] == hidden[i]) continue;
        x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
      }
    }
    if (x1 < 0) return std::nullopt;
    return std::pair{x1 - x0 + 1, y1 - y0 + 1};
  }

  // The screen's main texts by path (the n-th of a path after '#'), with their drawn sizes.
  // toggled: the screen is built at the smaller size and the switch turned on while it is open.
  std::map<std::string, std::pair<int, int>> measure(const std::string& screen, double seconds,
                                                     const std::vector<std::string>& names, bool toggled = false) {
    // The same level, the same hinted cell.
    engine->random().setSeed(5);
    open(screen, seconds);
    if (toggled) textsize::setLarge(*engine, true);
    if (screen == "Offline") {
      // A hint shows a letter on the board: the grid's letters exist only where one is shown.
      everyObject(*engine->find("HintButton"), [](px::GameObject& g) {
        if (auto* b = g.getComponent<px::Button>(); b && b->handler == "Help_click") b->onClick();
      });
      engine->advance(3.0, kFrame);
    }
    std::vector<px::Text*> texts;
    for (px::GameObject* r : std::vector<px::GameObject*>(engine->roots())) {
      everyObject(*r, [&](px::GameObject& g) {
        auto* t = g.getComponent<px::Text>();
        if (t && !t->text.empty() && std::find(names.begin(), names.end(), g.name) != names.end()) texts.push_back(t);
      });
    }
    std::map<std::string, std::pair<int, int>> out;
    std::map<std::string, int> seen;
    for (px::Text* t : texts) {
      const std::string path = pathOf(t->gameObject());
      const std::string key = path + "#" + std::to_string(seen[path]++);
      out[key] = drawn(*t).value_or(std::pair{0, 0});
    }
    return out;
  }
};

TEST_F(TextGrows, TheMainTextsOfEveryScreenAreDrawnLargerWithTheLargerText) {
  struct Case {
    const char* screen;
    double seconds;
    std::vector<std::string> names;
  };
  // The wheel's and the grid's letters, the coin counters, the header and the panels' titles and lines.
  const Case cases[] = {
      {"Velora",
       1.5,
       {"coinText", "myUserName", "OfflineText", "SettingTitle", "musicCaption", "textSizeCaption", "textSizeIcon"}},
      {"Levels", 1.5, {"coinText"}},
      {"Offline",
       3.0,
       {"Letter", "LevelCaption", "CoinText", "HintPrice", "Title", "winCoinText", "Label", "TextSizeIcon"}},
  };
  std::vector<std::string> out;
  for (const Case& c : cases) {
    engine->settings().setInt(textsize::kKey, 0);
    const auto before = measure(c.screen, c.seconds, c.names);
    const auto toggled = measure(c.screen, c.seconds, c.names, true);
    engine->settings().setInt(textsize::kKey, 1);
    const auto built = measure(c.screen, c.seconds, c.names);
    EXPECT_FALSE(before.empty()) << c.screen;
    bool grid = false;
    for (const auto& [key, size] : before) {
      grid = grid || key.find("Cell") != std::string::npos;
      if (size.second == 0) {
        out.push_back(std::string(c.screen) + ": " + key + " draws nothing");
        continue;
      }
      for (const auto* after : {&built, &toggled}) {
        const auto it = after->find(key);
        std::ostringstream line;
        line << c.screen << (after == &toggled ? " (switched on while open)" : "") << ": " << key << " " << size.first
             << " x " << size.second;
        if (it == after->end()) {
          out.push_back(line.str() + " is gone at the larger size");
          continue;
        }
        // A quarter larger, less the glyphs' pixel rounding; a text kept at its size grows by nothing.
        const float grew = std::max(static_cast<float>(it->second.first) / static_cast<float>(size.first),
                                    static_cast<float>(it->second.second) / static_cast<float>(size.second));
        if (grew < 1.1f) {
          line << " drawn " << it->second.first << " x " << it->second.second << " at the larger size";
          out.push_back(line.str());
        }
      }
    }
    if (std::string(c.screen) == "Offline") {
      EXPECT_TRUE(grid) << "no grid letter was measured";
    }
  }
  std::ostringstream all;
  for (const std::string& line : out) all << line << "\n";
  EXPECT_TRUE(out.empty()) << out.size() << " texts not drawn larger:\n" << all.str();
}

// ---- Contrast of every text against what is drawn behind it ----------------------------------

// WCAG relative luminance and contrast ratio.
double channel(double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }
double luminance(double r, double g, double b) { return 0.2126 * channel(r) + 0.7152 * channel(g) + 0.0722 * channel(b); }
double contrast(double l1, double l2) { return (std::max(l1, l2) + 0.05) / (std::min(l1, l2) + 0.05); }

TEST(Contrast, RatioOfTheWcagExamples) {
  EXPECT_NEAR(contrast(luminance(0, 0, 0), luminance(1, 1, 1)), 21.0, 1e-9);
  EXPECT_NEAR(contrast(luminance(1, 1, 1), luminance(118 / 255.0, 118 / 255.0, 118 / 255.0)), 4.54, 0.01);
}

// Drawn when read, from each picture at its shipped size: a renderer that draws every frame
// swaps in resized copies as workers make them, so two frames of one scene could differ.
struct TextContrast : DrawnFixture {

  static double byteAt(std::uint32_t px, int shift) { return static_cast<double>((px >> shift) & 0xff) / 255.0; }

  // The contrast that 90% of the text's pixels reach: the text drawn once with and once without
  // it, the pixels it changes are its glyphs, and what is there without it is its background.
  // Nothing when the text is not to be seen (off screen, covered, too small to draw).
  std::optional<double> ratio(px::Text& t) {
    t.enabled = false;
    frame(hidden);
    t.enabled = true;
    std::vector<double> ratios;
    const double a = t.color.a;
    for (std::size_t i = 0; i < shown.size(); ++i) {
      const std::uint32_t s = shown[i], b = hidden[i];
      int diff = 0;
      for (int shift : {0, 8, 16}) diff = std::max(diff, std::abs(static_cast<int>((s >> shift) & 0xff) - static_cast<int>((b >> shift) & 0xff)));
      if (diff < 48) continue;
      const double br = byteAt(b, 16), bg = byteAt(b, 8), bb = byteAt(b, 0);
      const double tr = a * t.color.r + (1 - a) * br, tg = a * t.color.g + (1 - a) * bg, tb = a * t.color.b + (1 - a) * bb;
      ratios.push_back(contrast(luminance(tr, tg, tb), luminance(br, bg, bb)));
    }
    if (ratios.size() < 12) return std::nullopt;
    std::sort(ratios.begin(), ratios.end());
    return ratios[ratios.size() / 10];
  }

  // WCAG's large text: 18 point, or 14 point bold (a point is 4/3 of the view's pixels).
  bool large(const px::Text& t) {
    const px::GameObject& g = t.gameObject();
    const float linePx = t.fontSize / 100.f * std::fabs(g.lossyScale().y) * engine->camera().pixelsPerUnit();
    px::sdl::Font& font = renderer->text().font(t.bold);
    const float emPx = linePx * font.unitsPerEm() / font.lineUnits();
    return emPx >= 24.f || (t.bold && emPx >= 18.66f);
  }

  void checkShown(const std::string& screen, px::GameObject* within, std::vector<std::string>& out, int& seen) {
    frame(shown);
    std::vector<px::Text*> texts;
    std::vector<px::TextInput*> fields;
    auto collect = [&](px::GameObject& g) {
      if (auto* t = g.getComponent<px::Text>(); t && t->enabled && !t->text.empty() && t->color.a > 0.05f)
        texts.push_back(t);
      if (auto* in = g.getComponent<px::TextInput>(); in && in->enabled) fields.push_back(in);
    };
    if (within) within->forEachActive(collect);
    else
      for (px::GameObject* r : engine->roots()) r->forEachActive(collect);
    auto report = [&](const px::GameObject& g, const std::string& text, double r, double need) {
      ++seen;
      if (r >= need) return;
      std::ostringstream line;
      line << screen << ": " << pathOf(g) << " \"" << text << "\" " << r << " < " << need;
      out.push_back(line.str());
    };
    for (px::Text* t : texts) {
      if (const std::optional<double> r = ratio(*t)) report(t->gameObject(), t->text, *r, large(*t) ? 3.0 : 4.5);
    }
    // A field draws its own light fill; its text and placeholder are read against that.
    for (px::TextInput* in : fields) {
      px::Vec2 c, size;
      if (!engine->screenRect(in->gameObject(), c, size)) continue;
      const int x = static_cast<int>(c.x + size.x / 2 - std::min(size.x, size.y) * 0.12f);
      const int y = static_cast<int>(c.y);
      if (x < 0 || y < 0 || x >= w || y >= h) continue;
      const std::uint32_t fill = shown[static_cast<std::size_t>(y * w + x)];
      const double fr = byteAt(fill, 16), fg = byteAt(fill, 8), fb = byteAt(fill, 0);
      for (const px::Color& col : {in->color, in->placeholderColor}) {
        const double a = col.a;
        const double l = luminance(a * col.r + (1 - a) * fr, a * col.g + (1 - a) * fg, a * col.b + (1 - a) * fb);
        report(in->gameObject(), in->placeholder, contrast(l, luminance(fr, fg, fb)), 4.5);
      }
    }
  }

  // The screen as it opens, then each hidden part of it (panels, notices, the other tab) shown on
  // its own, at full size, inside the parts already shown.
  void checkScreen(const std::string& screen, px::GameObject* within, std::vector<std::string>& out, int& seen) {
    checkShown(screen, within, out, seen);
    std::vector<px::GameObject*> hiddenParts;
    auto visit = [&](px::GameObject& g) {
      if (g.activeSelf() || (g.parent() && !g.parent()->activeInHierarchy())) return;
      bool hasText = false;
      everyObject(g, [&](px::GameObject& d) { hasText = hasText || d.getComponent<px::Text>(); });
      if (hasText) hiddenParts.push_back(&g);
    };
    if (within) everyObject(*within, visit);
    else
      for (px::GameObject* r : std::vector<px::GameObject*>(engine->roots())) everyObject(*r, visit);
    for (px::GameObject* part : hiddenParts) {
      const px::Vec3 scale = part->localScale();
      part->setActive(true);
      part->setLocalScale({1, 1, 1});
      checkScreen(screen + " with " + part->name, part, out, seen);
      part->setLocalScale(scale);
      part->setActive(false);
    }
  }
};

TEST_F(TextContrast, EveryTextReadsAgainstItsBackground) {
  std::vector<std::string> out;
  int seen = 0;
  for (const ScreenCase& s : kScreens) {
    open(s.name, s.seconds);
    checkScreen(s.name, nullptr, out, seen);
    // The game screens show one of their backgrounds at a time, a new one each level.
    px::GameObject* backs = engine->find("Backgrounds");
    if (!backs) continue;
    for (px::GameObject* b : backs->children()) {
      for (px::GameObject* other : backs->children()) other->setActive(other == b);
      checkShown(std::string(s.name) + " on " + b->name, nullptr, out, seen);
    }
  }
  std::ostringstream all;
  for (const std::string& line : out) all << line << "\n";
  // Enough texts were seen for the check to mean something.
  EXPECT_GT(seen, 120);
  EXPECT_TRUE(out.empty()) << out.size() << " texts below the contrast they need:\n" << all.str();
}

TEST_F(TextContrast, TheTracedWordInEveryVerdictColourOnEveryBackground) {
  open("Offline", 3.0);
  Cursor* cursor = Cursor::Instance.get(*engine);
  ASSERT_TRUE(cursor && cursor->wordText.get());
  px::Text& word = *cursor->wordText.get();
  px::GameObject* backs = engine->find("Backgrounds");
  ASSERT_TRUE(backs);
  std::vector<std::string> out;
  int seen = 0;
  for (px::GameObject* b : backs->children()) {
    for (px::GameObject* other : backs->children()) other->setActive(other == b);
    for (const char* colour : {"", "greenWord", "blueWord", "redWord", "grayword"}) {
      word.text = std::string(colour) == "grayword" ? "قبلا پیدا شده!" : "بازارها";
      word.color = MyColors::GiveMeColor(colour);
      word.fontSize = std::string(colour) == "grayword" ? 50 : 60;
      engine->step(kFrame);   // the word's plate shows with its text
      frame(shown);
      if (const std::optional<double> r = ratio(word)) {
        ++seen;
        if (*r < 3.0) out.push_back(b->name + " " + colour + ": " + std::to_string(*r));
      }
    }
  }
  EXPECT_EQ(seen, 20);
  EXPECT_TRUE(out.empty()) << ::testing::PrintToString(out);
}

}  // namespace
}  // namespace pellix::testing
