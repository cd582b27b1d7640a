#pragma once
// A coin counter on screen: the balance written into its text, and its flash when coins arrive.
// The game screen and the home screen each hold one.
#include "platform/object.h"
#include "platform/routine.h"
#include "platform/widgets.h"

namespace pellix::coins {

// Writes the balance into the counter text, less the coins already paid in that are still on
// their way to it.
void show(const px::Ref<px::Text>& counter, int notLandedYet = 0);
// Green and larger with the coin box swollen, then back to black after 0.25 s.
px::Routine flash(px::Ref<px::Text> counter, px::ObjRef coinBox);

}  // namespace pellix::coins
