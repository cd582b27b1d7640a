#include <gtest/gtest.h>

#include "board/palette.h"
#include "platform/engine.h"

namespace pellix {
namespace {

TEST(Palette, NamedColoursCountersAndBackgroundRotation) {
  px::Engine engine;
  EXPECT_EQ(MyColors::GiveMeColor("greenWord"), px::Color::bytes(39, 102, 36));
  EXPECT_EQ(MyColors::GiveMeColor("nope"), px::Color::bytes(43, 43, 43));
  EXPECT_EQ(MyColors::GiveMeColor(""), px::Color::bytes(43, 43, 43));

  auto& g = engine.createObject("palette");
  auto& p = g.addComponent<MyColors>();
  MyColors::counter(engine) = 10;
  p.increaseCounter();
  EXPECT_EQ(MyColors::counter(engine), 0);
  p.decreaseCounter();
  EXPECT_EQ(MyColors::counter(engine), 10);
  EXPECT_EQ(p.GetTexture(), "map_bg_10");
  EXPECT_EQ(p.GetColor(), px::Color::bytes(229, 229, 229, 250));

  MyColors::counterBackground(engine) = 0;
  for (int i = 0; i < 4; ++i) p.backgrounds.emplace_back(&engine.createObject("bg" + std::to_string(i)));
  std::vector<int> shown;
  for (int start = 0; start < 5; ++start) {
    p.setRandomBackground();
    for (int i = 0; i < 4; ++i) {
      if (p.backgrounds[static_cast<std::size_t>(i)]->activeSelf()) shown.push_back(i);
    }
  }
  EXPECT_EQ(shown, (std::vector<int>{0, 1, 2, 3, 0}));
  MyColors::Instance.clear();
}

}  // namespace
}  // namespace pellix
