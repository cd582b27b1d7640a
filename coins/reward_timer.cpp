#include "coins/reward_timer.h"

#include <cmath>
#include <cstdio>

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
  // Whole seconds left, rounded down; minutes and seconds two digits wide, hours only when due.
  const auto total = timeLeft > 0 ? static_cast<long long>(std::floor(timeLeft)) : 0LL;
  const long long hours = total / 3600, minutes = total / 60 % 60, secs = total % 60;
  char buf[32];
  if (hours > 0) std::snprintf(buf, sizeof buf, "%lld:%02lld:%02lld", hours, minutes, secs);
  else std::snprintf(buf, sizeof buf, "%lld:%02lld", minutes, secs);
  return buf;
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
