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
  px::Ref<px::SoundSource> audio;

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
};

// Builds the wheel screen into the engine's current screen and returns its controller.
FortuneWheelManager& buildSpinnerScreen(px::Engine& engine);

}  // namespace pellix
