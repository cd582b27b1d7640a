#pragma once
// The palette: named word and coin colours, the level map's background pictures and colours,
// and the game screen's rotating backgrounds.
#include <array>
#include <string>
#include <vector>

#include "platform/math.h"
#include "platform/object.h"

namespace pellix {

class MyColors : public px::Component {
 public:
  static px::Registration<MyColors> Instance;
  // Indices that live for the whole run of the engine, across screens.
  static int& counter(px::Engine& engine);
  static int& counterBackground(px::Engine& engine);

  // Level map background pictures, stepped through as its season pages change.
  std::vector<std::string> textures = defaultTextures();
  // The game screen's alternative backgrounds (objects of its layout).
  std::vector<px::ObjRef> backgrounds;
  std::array<px::Color, 11> colors{};

  void awake() override { Instance.offer(this); }

  static px::Color GiveMeColor(const std::string& color);
  px::Color GetColor();
  std::string GetTexture() const;
  void increaseCounter();
  void decreaseCounter();
  void setRandomBackground();

  static std::vector<std::string> defaultTextures();
};

}  // namespace pellix
