#pragma once
// The reward panel's countdown: keeps the claim button and the countdown text in step with the
// clock and with the time stored under "RewardTime".
#include <string>
#include <string_view>

#include "platform/datetime.h"
#include "platform/object.h"
#include "platform/widgets.h"

namespace pellix {

namespace keys {
// When the next reward can be claimed, as a date and time.
inline constexpr const char* kRewardTime = "RewardTime";
}  // namespace keys

// The moment from which the reward can be claimed: the stored time when it reads as a date,
// otherwise now (absent, empty and unreadable values all mean "claim now").
px::DateTime rewardClaimTime(std::string_view stored, px::DateTime now);
// Seconds from now until the claim time, with fractions; 0 or less when it has come.
double rewardTimeLeft(std::string_view stored, px::DateTime now);
// The reward opens 2 seconds before its time.
bool rewardClaimable(double timeLeft);
// The whole seconds left as a clock reads: 90.0 -> "1:30", 2.5 -> "0:02", 21599.9 -> "5:59:59".
std::string rewardCountdownText(double timeLeft);

class RewardTimer : public px::Component {
 public:
  px::ObjRef rewardBTN;
  px::Ref<px::Text> rewardTimer;
  // The claim's busy indicator: while it shows, neither the button nor the countdown does.
  px::ObjRef rewardLoading;
  std::string rewardTime;
  px::DateTime timeToNotify;

  void update(float dt) override;
};

}  // namespace pellix
