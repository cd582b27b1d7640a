#pragma once
// A coin counter on screen: the balance written into its text, and its flash when coins arrive.
// The game screen and the home screen each hold one.
#include <string>

#include "platform/engine.h"
#include "platform/object.h"
#include "platform/routine.h"
#include "platform/widgets.h"

namespace pellix::coins {

// Writes the balance into the counter text, less the coins already paid in that are still on
// their way to it.
void show(const px::Ref<px::Text>& counter, int notLandedYet = 0);
// Green and larger with the coin box swollen, then back to black after 0.25 s.
px::Routine flash(px::Ref<px::Text> counter, px::ObjRef coinBox);

// A menu screen's counter: the panel with the number, and the coin box at its left end.
struct CounterWidgets {
  px::GameObject& panel;
  px::Text& text;
  px::GameObject& box;
};
// Lays out a counter at the root of the current screen, its panel centred on `at`, the number
// text named `textName` and showing "0" until someone writes the balance, the box named `boxName`.
CounterWidgets addCounter(px::Engine& engine, px::Vec2 at, const std::string& textName,
                          const std::string& boxName = "coinBox");

}  // namespace pellix::coins
