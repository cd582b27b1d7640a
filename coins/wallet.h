#pragma once
// The coin balance, kept in the settings store under "myCoin". Every read and write of it goes
// through here.
#include <cstdint>

namespace pellix::coins {

// The balance as the wallet shows it: never below 0.
int balance();
// The balance as stored, which a settings file or an old fee may have left below 0: the fee
// check and the login report read this one.
int stored();
// Stores balance() + value: a negative stored value is replaced by a sum that starts from 0.
// Returns how much the balance changed (less than value only at the top of the range).
int add(int value);
// Stores stored() + change, kept within the int range: gifts and fees add to what is stored.
void addToStored(std::int64_t change);
// Stores a balance counted elsewhere (the daily wheel's count-up).
void store(int value);
// balance + change, kept within the int range (a far-off change cannot wrap round either).
int addClamped(int balance, std::int64_t change);

}  // namespace pellix::coins
