#include "server/rate_limit.h"

#include <algorithm>
#include <functional>

namespace pellix::server {

RateLimiter::Shard& RateLimiter::shard_for(std::string_view key) {
  return shards_[std::hash<std::string_view>{}(key) % shards_.size()];
}

bool RateLimiter::allow(std::string_view key, const Bucket& b, Clock::Steady now) {
  if (b.rate <= 0) return true;
  Shard& s = shard_for(key);
  std::lock_guard lock(s.mu);
  auto it = s.buckets.find(std::string(key));
  if (it == s.buckets.end()) {
    it = s.buckets.emplace(std::string(key), Entry{b.burst, now}).first;
    s.order.emplace_back(it->first, now);
  } else {
    const double secs = std::chrono::duration<double>(now - it->second.last).count();
    it->second.tokens = std::min(b.burst, it->second.tokens + std::max(0.0, secs) * b.rate);
    it->second.last = now;
  }
  if (it->second.tokens < 1) return false;
  it->second.tokens -= 1;
  return true;
}

void RateLimiter::sweep(Clock::Steady now) {
  for (auto& s : shards_) {
    std::lock_guard lock(s.mu);
    while (!s.order.empty() && now - s.order.front().second >= forget_) {
      auto [key, pushed] = std::move(s.order.front());
      s.order.pop_front();
      auto it = s.buckets.find(key);
      if (it == s.buckets.end()) continue;
      if (now - it->second.last >= forget_) {
        s.buckets.erase(it);
      } else {
        s.order.emplace_back(std::move(key), it->second.last);
      }
    }
  }
}

std::size_t RateLimiter::size() {
  std::size_t n = 0;
  for (auto& s : shards_) {
    std::lock_guard lock(s.mu);
    n += s.buckets.size();
  }
  return n;
}

}  // namespace pellix::server
