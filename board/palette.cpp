#include "board/palette.h"

#include <algorithm>

#include "platform/engine.h"

namespace pellix {

px::Registration<MyColors> MyColors::Instance;
namespace {
struct Counters {
  int picture = 0;
  int background = 0;
};
}  // namespace

int& MyColors::counter(px::Engine& engine) { return engine.local<Counters>().picture; }
int& MyColors::counterBackground(px::Engine& engine) { return engine.local<Counters>().background; }

std::vector<std::string> MyColors::defaultTextures() {
  std::vector<std::string> t;
  for (int i = 0; i < 11; ++i) t.push_back("map_bg_" + std::to_string(i));
  return t;
}

px::Color MyColors::GiveMeColor(const std::string& color) {
  if (color == "greenCoin") return px::Color::bytes(2, 135, 0);
  if (color == "blackCoin") return px::Color::bytes(43, 43, 43);
  if (color == "greenWord") return px::Color::bytes(39, 102, 36);
  if (color == "blueWord") return px::Color::bytes(37, 80, 101);
  if (color == "redWord") return px::Color::bytes(171, 28, 19);
  if (color == "grayword") return px::Color::bytes(94, 94, 94);
  return px::Color::bytes(43, 43, 43);
}

px::Color MyColors::GetColor() {
  static constexpr int table[11][3] = {{255, 216, 148}, {162, 27, 51},   {148, 218, 255}, {89, 96, 140},
                                       {93, 69, 111},   {178, 120, 141}, {215, 152, 131}, {229, 229, 229},
                                       {112, 144, 141}, {219, 213, 103}, {229, 229, 229}};
  for (std::size_t i = 0; i < colors.size(); ++i) colors[i] = px::Color::bytes(table[i][0], table[i][1], table[i][2], 250);
  // The counter is bounded by the number of pictures; a longer picture list must not read past the colours.
  const int i = std::clamp(counter(engine()), 0, static_cast<int>(colors.size()) - 1);
  return colors[static_cast<std::size_t>(i)];
}

std::string MyColors::GetTexture() const {
  if (textures.empty()) return "";
  const int i = std::clamp(counter(engine()), 0, static_cast<int>(textures.size()) - 1);
  return textures[static_cast<std::size_t>(i)];
}

void MyColors::increaseCounter() {
  const int last = static_cast<int>(textures.size()) - 1;
  int& counter = MyColors::counter(engine());
  counter = counter >= last ? 0 : counter + 1;
}

void MyColors::decreaseCounter() {
  const int last = static_cast<int>(textures.size()) - 1;
  int& counter = MyColors::counter(engine());
  counter = counter <= 0 ? std::max(last, 0) : counter - 1;
}

void MyColors::setRandomBackground() {
  for (auto& b : backgrounds) {
    if (auto* g = b.get()) g->setActive(false);
  }
  if (backgrounds.empty()) return;
  int& counterBackground = MyColors::counterBackground(engine());
  if (counterBackground < 0 || counterBackground >= static_cast<int>(backgrounds.size())) counterBackground = 0;
  if (auto* g = backgrounds[static_cast<std::size_t>(counterBackground)].get()) g->setActive(true);
  counterBackground = counterBackground + 1 >= static_cast<int>(backgrounds.size()) ? 0 : counterBackground + 1;
}

}  // namespace pellix
