#include "server/rate_limit.h"

#include <algorithm>

namespace pellix::server {

template <class Key, class Map, class Lookup>
bool RateLimiter::take(Shard<Key, Map>& s, const Lookup& key, const Bucket& b, Clock::Steady now) {
  std::lock_guard lock(s.mu);
  auto it = s.buckets.find(key);
  if (it == s.buckets.end()) {
    it = s.buckets.emplace(Key(key), Entry{b.burst, now}).first;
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

bool RateLimiter::allow(std::string_view key, const Bucket& b, Clock::Steady now) {
  if (b.rate <= 0) return true;
  return take(text_[TextHash{}(key) % text_.size()], key, b, now);
}

bool RateLimiter::allow(std::int64_t key, const Bucket& b, Clock::Steady now) {
  if (b.rate <= 0) return true;
  return take(ids_[static_cast<std::uint64_t>(key) % ids_.size()], key, b, now);
}

template <class Key, class Map>
void RateLimiter::sweep(Shards<Key, Map>& shards, Clock::Steady now) {
  for (auto& s : shards) {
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

void RateLimiter::sweep(Clock::Steady now) {
  sweep(text_, now);
  sweep(ids_, now);
}

std::size_t RateLimiter::size() {
  std::size_t n = 0;
  for (auto& s : text_) {
    std::lock_guard lock(s.mu);
    n += s.buckets.size();
  }
  for (auto& s : ids_) {
    std::lock_guard lock(s.mu);
    n += s.buckets.size();
  }
  return n;
}

}  // namespace pellix::server
