#pragma once
// The daily wheel "Spinner": one turn per visit, five full turns plus a random sector over 4
// seconds, then the sector's prize is counted up, stored, and the home screen comes back.
#include <array>
#include <cstdint>

#include "platform/engine.h"
#include "platform/widgets.h"

namespace pellix {

class FortuneWheelManager : public px::Component {
 public:
  static constexpr double kTurnSeconds = 4.0;
  static constexpr double kCountSeconds = 0.5;
  // The prize stays on screen this long after the stop, long enough to read, before the way home.
  static constexpr double kPrizeSeconds = 2.5;

  bool _isStarted = false;
  std::array<float, 12> _sectorsAngles{};
  float _finalAngle = 0;
  float _startAngle = 0;
  float _currentLerpRotationTime = 0;
  px::Ref<px::Button> TurnButton;
  px::ObjRef Circle;
  px::Ref<px::Text> CoinsDeltaText;
  px::Ref<px::Text> CurrentCoinsText;
  std::int32_t CurrentCoinsAmount = 0;
  std::int32_t PreviousCoinsAmount = 0;
  // The spinning sound: one tick each time a sector's edge passes the pointer, so it slows
  // with the wheel.
  px::Ref<px::SoundSource> audio;
  // The wheel's angle when the ticks were last counted.
  float _tickAngle = 0;

  void awake() override;
  void update(float dt) override;

  void TurnWheel();
  void GoFirstScene();

  void GiveAwardByAngle();
  void RewardCoins(int awardCoins);
  px::Routine HideCoinsDelta();
  px::Routine UpdateCoinsAmount();

  // The prize for an end angle in whole degrees; angles off the table pay 50.
  static int PrizeForAngle(int angle);
  // The quintic smooth step on t in [0, 1], clamped.
  static float SmoothStep(float t);
  // Sectors are 30 degrees wide and centred on multiples of 30, so their edges lie at 15 + 30k.
  // The number of edges that pass the pointer as the wheel turns from one angle to the other.
  static int SectorEdgesBetween(float fromAngle, float toAngle);

 private:
  void tick(float angle);
};

// Builds the wheel screen into the engine's current screen and returns its controller.
FortuneWheelManager& buildSpinnerScreen(px::Engine& engine);

}  // namespace pellix
