#pragma once
// The larger-text setting: every text of every screen drawn about a quarter larger. Stored under
// "LargeText" (1 on, absent or 0 off) and applied through the camera's text scale, which each
// screen takes from the store when it is built.
#include "platform/engine.h"
#include "platform/widgets.h"

namespace pellix::textsize {

inline constexpr const char* kKey = "LargeText";
inline constexpr float kLargeScale = 1.25f;

bool large(px::Engine& engine);
// Stores the choice and redraws the current screen's texts at the new size.
void setLarge(px::Engine& engine, bool on);
// The camera's text scale from the store.
void apply(px::Engine& engine);

}  // namespace pellix::textsize

namespace pellix {

// The larger-text switch of a settings panel; the object carries the switch button's image,
// tinted as the sound switches are (opaque when on).
struct TextSizeSwitch {
  px::Engine& engine;
  px::ObjRef button;
  // Plays "Tap" and flips the setting.
  void Toggle();
  void Show();
};

}  // namespace pellix
