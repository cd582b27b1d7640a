#include "kit/text_size.h"

#include "kit/sound_manager.h"

namespace pellix::textsize {

bool large(px::Engine& engine) { return engine.settings().getInt(kKey, 0) == 1; }

void setLarge(px::Engine& engine, bool on) {
  engine.settings().setInt(kKey, on ? 1 : 0);
  apply(engine);
}

void apply(px::Engine& engine) { engine.camera().textScale = engine.settings().getInt(kKey, 0) == 1 ? kLargeScale : 1.f; }

}  // namespace pellix::textsize

namespace pellix {

void TextSizeSwitch::Toggle() {
  SoundManager::Play(engine, "Tap");
  textsize::setLarge(engine, !textsize::large(engine));
  Show();
}

void TextSizeSwitch::Show() {
  if (px::GameObject* g = button.get()) {
    if (auto* img = g->getComponent<px::Image>()) img->color = switchTint(textsize::large(engine));
  }
}

}  // namespace pellix
