#pragma once
// The coin balance, kept in the settings store under "myCoin". Every read and write of it goes
// through here.
#include <cstdint>

#include "platform/settings.h"

namespace pellix::coins {

// The balance as the wallet shows it: never below 0.
int balance(px::Settings& settings);
// The balance as stored, which a settings file or an old fee may have left below 0: the fee
// check and the login report read this one.
int stored(px::Settings& settings);
// Stores balance + value: a negative stored value is replaced by a sum that starts from 0.
// Returns how much the balance changed (less than value only at the top of the range).
int add(px::Settings& settings, int value);
// Stores the stored value + change, kept within the int range: gifts and fees add to what is stored.
void addToStored(px::Settings& settings, std::int64_t change);
// Whether a fee (a change below 0) can be paid: the stored value as it is, so a balance left below
// 0 pays nothing.
bool canPay(px::Settings& settings, std::int64_t fee);
// Stores a balance counted elsewhere (the daily wheel's count-up).
void store(px::Settings& settings, int value);
// balance + change, kept within the int range (a far-off change cannot wrap round either).
int addClamped(int balance, std::int64_t change);

}  // namespace pellix::coins
