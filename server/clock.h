// Time as the server sees it, injectable so that timing rules are tested without sleeping.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <queue>
#include <utility>
#include <vector>

namespace pellix::server {

class Clock {
 public:
  using Steady = std::chrono::steady_clock::time_point;
  virtual ~Clock() = default;
  // Monotonic time for time-outs (queue places, invitations, idle games).
  virtual Steady steady() const = 0;
  // Seconds since the Unix epoch, for stored timestamps.
  virtual std::int64_t unix_seconds() const = 0;
  // Days since 1970-01-01 of the server's local calendar date; the leaderboard and daily gift use it.
  virtual std::int64_t local_day() const = 0;
};

class SystemClock final : public Clock {
 public:
  static const SystemClock& instance();
  Steady steady() const override;
  std::int64_t unix_seconds() const override;
  std::int64_t local_day() const override;
};

// A clock that moves only when told to.
class ManualClock final : public Clock {
 public:
  Steady steady() const override { return Steady(std::chrono::milliseconds(ms_.load())); }
  std::int64_t unix_seconds() const override { return 1'700'000'000 + ms_.load() / 1000; }
  std::int64_t local_day() const override { return day_.load(); }

  void advance(std::chrono::milliseconds d) { ms_ += d.count(); }
  void set_day(std::int64_t day) { day_ = day; }

 private:
  std::atomic<std::int64_t> ms_{1'000'000};
  std::atomic<std::int64_t> day_{20'000};
};

// Items dropped by time, each checked when its deadline comes and pushed again if it was renewed.
template <class Key>
using Deadlines = std::priority_queue<std::pair<Clock::Steady, Key>, std::vector<std::pair<Clock::Steady, Key>>,
                                      std::greater<>>;

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d);

}  // namespace pellix::server
