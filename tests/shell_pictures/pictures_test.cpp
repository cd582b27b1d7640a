// The committed pictures: every name the screens load is there in the agreed size, the prize
// wheel's sectors show what the wheel pays when it stops on them, and the level map's arrows
// point where their buttons lead.
#include <png.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/screens.h"
#include "platform/engine.h"
#include "platform/package.h"
#include "platform/widgets.h"
#include "shell/fortune_wheel.h"
#include "shell/level_map.h"

namespace {

struct Header {
  bool ok = false;
  std::uint32_t width = 0, height = 0;
  int bitDepth = 0, colourType = 0;
};

std::uint32_t be32(const unsigned char* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

Header readHeader(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  unsigned char b[26] = {};
  Header h;
  if (!in.read(reinterpret_cast<char*>(b), sizeof b)) return h;
  static const unsigned char sig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  if (std::char_traits<char>::compare(reinterpret_cast<char*>(b), reinterpret_cast<const char*>(sig), 8) != 0) return h;
  if (std::string(reinterpret_cast<char*>(b + 12), 4) != "IHDR") return h;
  h.ok = true;
  h.width = be32(b + 16);
  h.height = be32(b + 20);
  h.bitDepth = b[24];
  h.colourType = b[25];
  return h;
}

std::string picture(const std::string& name) { return px::asset("pictures", name + ".png").string(); }

struct Expect {
  std::string name;
  std::uint32_t width, height;
};

std::vector<Expect> expectedPictures() {
  std::vector<Expect> v = {
      {"cell_empty", 128, 128},     {"cell_letter", 128, 128},   {"cell_yellow", 128, 128},
      {"cell_green", 128, 128},     {"cell_red", 128, 128},      {"letter_button", 160, 160},
      {"wheel_base", 512, 512},     {"coin", 128, 128},          {"coin_box", 128, 128},
      {"coin_counter", 300, 100},   {"panel", 640, 480},         {"panel_tall", 480, 640},
      {"ribbon", 512, 128},         {"bubble_left", 360, 240},   {"bubble_right", 360, 240},
      {"overlay", 8, 8},            {"button_round", 128, 128},  {"level_done", 160, 160},
      {"level_locked", 160, 160},   {"level_current", 160, 160}, {"home_bg", 540, 960},
      {"loading_bg", 540, 960},     {"loading_logo", 512, 256},  {"fortune_wheel", 1024, 1024},
      {"fortune_pointer", 160, 200},
  };
  for (const char* c : {"green", "blue", "orange", "red", "grey"}) v.push_back({std::string("button_") + c, 384, 128});
  for (const char* i : {"hint", "shuffle", "settings", "share", "back", "close", "next", "music", "sound", "help",
                        "star", "home", "levels", "trophy", "profile", "wheel", "two_player", "gift", "emoji",
                        "send", "video", "lock", "check"})
    v.push_back({std::string("icon_") + i, 128, 128});
  for (int i = 0; i < 4; ++i) v.push_back({"game_bg_" + std::to_string(i), 540, 960});
  for (int i = 0; i < 11; ++i) v.push_back({"map_bg_" + std::to_string(i), 540, 960});
  for (int i = 0; i < 20; ++i) v.push_back({"avatar_" + std::to_string(i), 256, 256});
  for (int i = 0; i < 25; ++i) v.push_back({"emoji_" + std::to_string(i), 128, 128});
  return v;
}

TEST(Pictures, EveryNamedPictureIsAnRgbaPngOfItsSize) {
  for (const Expect& e : expectedPictures()) {
    SCOPED_TRACE(e.name);
    Header h = readHeader(picture(e.name));
    ASSERT_TRUE(h.ok) << "missing or not a PNG: " << picture(e.name);
    EXPECT_EQ(h.width, e.width);
    EXPECT_EQ(h.height, e.height);
    EXPECT_EQ(h.bitDepth, 8);
    EXPECT_EQ(h.colourType, 6);  // RGBA
  }
}

struct Rgba {
  int r, g, b, a;
};

// Nearest of the four sector colours, as the wheel is painted: 50 blue, 100 green, 200 violet, 300 gold.
int prizeOfColour(const Rgba& c) {
  struct Ref {
    int prize, r, g, b;
  };
  static const Ref refs[] = {{50, 0x3b, 0xac, 0xe9}, {100, 0x55, 0xc1, 0x5f}, {200, 0x99, 0x72, 0xf0},
                             {300, 0xff, 0xbb, 0x31}};
  int best = 0;
  long bestD = -1;
  for (const Ref& ref : refs) {
    long d = long(c.r - ref.r) * (c.r - ref.r) + long(c.g - ref.g) * (c.g - ref.g) + long(c.b - ref.b) * (c.b - ref.b);
    if (bestD < 0 || d < bestD) {
      bestD = d;
      best = ref.prize;
    }
  }
  return best;
}

TEST(Pictures, PrizeWheelSectorUnderThePointerShowsThePrizePaid) {
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&img, picture("fortune_wheel").c_str())) << img.message;
  img.format = PNG_FORMAT_RGBA;
  std::vector<unsigned char> px(PNG_IMAGE_SIZE(img));
  ASSERT_TRUE(png_image_finish_read(&img, nullptr, px.data(), 0, nullptr)) << img.message;
  const double cx = img.width / 2.0, cy = img.height / 2.0;
  auto at = [&](double x, double y) {
    const unsigned char* p = &px[(std::size_t(y) * img.width + std::size_t(x)) * 4];
    return Rgba{p[0], p[1], p[2], p[3]};
  };
  const double pi = std::acos(-1.0);
  // The wheel turns clockwise to the end angle -a, which brings the sector centred a degrees
  // counter-clockwise from the top under the pointer.
  for (int a = 0; a < 360; a += 30) {
    SCOPED_TRACE("sector at " + std::to_string(a) + " degrees");
    const int paid = pellix::FortuneWheelManager::PrizeForAngle(-a);
    for (double r : {150.0, 420.0}) {
      for (double off : {-10.0, 10.0}) {  // beside the centre line: the label and coin sit on it
        const double t = a * pi / 180.0;
        const double dx = -std::sin(t), dy = -std::cos(t);
        const Rgba c = at(cx + r * dx - dy * off, cy + r * dy + dx * off);
        EXPECT_EQ(c.a, 255);
        EXPECT_EQ(prizeOfColour(c), paid) << "r=" << r << " off=" << off;
      }
    }
  }
}

// -1 when the arrow of an icon points left, +1 right, 0 when neither end stands out: the head
// end of an arrow spans far more rows than the tail, which is only the shaft.
int arrowDirection(const std::string& icon) {
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&img, picture(icon).c_str())) return 0;
  img.format = PNG_FORMAT_RGBA;
  std::vector<unsigned char> px(PNG_IMAGE_SIZE(img));
  if (!png_image_finish_read(&img, nullptr, px.data(), 0, nullptr)) return 0;
  // Rows with a solid pixel among the columns [x0, x1).
  auto rowsCovered = [&](std::uint32_t x0, std::uint32_t x1) {
    int rows = 0;
    for (std::uint32_t y = 0; y < img.height; ++y) {
      bool solid = false;
      for (std::uint32_t x = x0; x < x1 && !solid; ++x) solid = px[(y * img.width + x) * 4 + 3] > 200;
      rows += solid;
    }
    return rows;
  };
  const std::uint32_t third = img.width / 3;
  const int left = rowsCovered(0, third), right = rowsCovered(img.width - third, img.width);
  if (left > 2 * right) return -1;
  if (right > 2 * left) return 1;
  return 0;
}

TEST(Pictures, LevelMapSeasonArrowsPointTheWayTheyLead) {
  px::Engine engine;
  pellix::registerScreens(engine);
  engine.loadSceneNow("Levels");
  engine.step(1.0 / 60.0);
  engine.advance(1.5);
  pellix::levelmanager* map = pellix::levelmanager::Instance.get(engine);
  ASSERT_NE(map, nullptr);
  for (const char* handler : {"NextLevels", "PriviuseLevels"}) {
    SCOPED_TRACE(handler);
    px::GameObject* button = nullptr;
    for (px::GameObject* r : engine.roots()) {
      r->forEachActive([&](px::GameObject& g) {
        if (auto* b = g.getComponent<px::Button>(); b && b->handler == handler) button = &g;
      });
    }
    ASSERT_NE(button, nullptr);
    ASSERT_EQ(button->childCount(), 1u);
    const int arrow = arrowDirection(button->child(0)->getComponent<px::Image>()->picture);
    ASSERT_NE(arrow, 0) << "not an arrow";
    // The button sits on the side it points to, and the season it brings flies that way.
    EXPECT_EQ(button->position().x < 0 ? -1 : 1, arrow);
    button->getComponent<px::Button>()->onClick();
    engine.step(1.0 / 60.0);
    px::GameObject* level = map->levelsPanel->child(0);
    const float before = level->position().x;
    engine.step(1.0 / 60.0);
    EXPECT_EQ(level->position().x < before ? -1 : 1, arrow);
    engine.advance(1.5);
  }
  EXPECT_EQ(arrowDirection("icon_back"), 1) << "back points right, out of a right-to-left screen";
}

}  // namespace
