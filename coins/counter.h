#pragma once
// The wallet kept in the settings store, and the coin counter's flash. The game screen and the
// home screen each hold the wallet operations; both are built on these.
#include <cstdint>

#include "platform/object.h"
#include "platform/routine.h"
#include "platform/widgets.h"

namespace pellix::coins {

// The stored balance, never below 0.
int balance();
// balance + change, kept within the int range (a far-off change cannot wrap round either).
int addClamped(int balance, std::int64_t change);
// Stores balance() + value: a negative stored value is replaced by a sum that starts from 0.
void add(int value);
// Writes the balance into the counter text.
void show(const px::Ref<px::Text>& counter);
// Green and larger with the coin box swollen, then back to black after 0.25 s.
px::Routine flash(px::Ref<px::Text> counter, px::ObjRef coinBox);

}  // namespace pellix::coins
