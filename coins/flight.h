#pragma once
// Coins flying from a panel into the coin counter, each paying its value when it lands.
#include <functional>
#include <string>

#include "platform/object.h"
#include "platform/tween.h"

namespace pellix::coins {

// One coin's flight: it grows in, spins, shrinks and flies to just left of the counter.
struct CoinFlight {
  px::GameObject* parent = nullptr;
  double shrinkDuration = 0.5;
  double shrinkDelay = 1.0;
  double spinDelay = 0.0;
  float targetOffsetX = -0.6f;
  double flightDuration = 0.8;
  px::Ease flightEase = px::Ease::InCirc;
  double flightDelay = 1.0;
  std::string landingSound = "Bonous";
  int value = 1;
};

// The coin of a bonus word: out of the bonus panel, one coin.
CoinFlight bonusFlight(px::GameObject* parent);
// A coin of a payout (a win, a reward, a season's end): `delay` staggers the coins of one payout.
CoinFlight payoutFlight(px::GameObject* parent, double delay, double flight, const char* sound, int value);

// Starts one coin from `coin` under f.parent towards `counter`. On landing, and only while
// `owner` is still there, it plays its landing sound, goes, and calls land(f.value).
void fly(px::Engine& engine, const px::Prefab& coin, const CoinFlight& f, px::ObjRef counter, px::ObjRef owner,
         std::function<void(int)> land);

}  // namespace pellix::coins
