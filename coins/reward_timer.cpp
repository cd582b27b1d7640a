#include "coins/reward_timer.h"

#include <cmath>

#include "platform/engine.h"

namespace pellix {

px::DateTime rewardClaimTime(std::string_view stored, px::DateTime now) {
  if (stored.empty()) return now;
  if (auto t = px::DateTime::parse(stored)) return *t;
  return now;
}

double rewardTimeLeft(std::string_view stored, px::DateTime now) { return rewardClaimTime(stored, now) - now; }

bool rewardClaimable(double timeLeft) { return timeLeft <= 2.0; }

std::string rewardCountdownText(double timeLeft) {
  if (!(timeLeft > 0)) return "0:0";
  const auto minutes = static_cast<long long>(std::floor(timeLeft / 60.0));
  const auto secs = static_cast<long long>(std::floor(std::fmod(timeLeft, 60.0)));
  return std::to_string(minutes) + ":" + std::to_string(secs);
}

void RewardTimer::update(float /*dt*/) {
  px::GameObject* button = rewardBTN.get();
  px::Text* text = rewardTimer.get();
  if (px::isShown(rewardLoading)) {
    if (button) button->setActive(false);
    if (text) text->gameObject().setActive(false);
    return;
  }
  px::Engine& eng = this->engine();
  const px::DateTime now = eng.now();
  rewardTime = eng.settings().getString(keys::kRewardTime, "");
  timeToNotify = rewardClaimTime(rewardTime, now);
  const double left = timeToNotify - now;
  const bool claimable = rewardClaimable(left);
  if (button) button->setActive(claimable);
  if (text) {
    text->gameObject().setActive(!claimable);
    if (!claimable) text->text = rewardCountdownText(left);
  }
}

}  // namespace pellix
