// Token buckets by key (a remote address, a player), kept only while they are not full.
#pragma once

#include "server/clock.h"

#include <array>
#include <chrono>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace pellix::server {

struct Bucket {
  double rate = 0;   // tokens a second; 0 switches the limit off
  double burst = 0;  // the bucket's size
};

class RateLimiter {
 public:
  // A bucket unused for `forget` is full again whatever its size, and is dropped.
  explicit RateLimiter(std::chrono::milliseconds forget) : forget_(forget) {}

  // Takes one token from the key's bucket; false when it is empty.
  bool allow(std::string_view key, const Bucket& b, Clock::Steady now);
  // Drops buckets unused for `forget`; constant work per bucket.
  void sweep(Clock::Steady now);
  std::size_t size();

 private:
  struct Entry {
    double tokens = 0;
    Clock::Steady last{};
  };
  struct Shard {
    std::mutex mu;
    std::unordered_map<std::string, Entry> buckets;
    std::deque<std::pair<std::string, Clock::Steady>> order;  // by last use when pushed
  };
  Shard& shard_for(std::string_view key);

  std::chrono::milliseconds forget_;
  std::array<Shard, 16> shards_;
};

}  // namespace pellix::server
