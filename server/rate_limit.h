// Token buckets by key (a remote address, a player), kept only while they are not full.
#pragma once

#include "server/clock.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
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
  // The same for a bucket named by a number (a player's id): a table of its own, looked up without a
  // string to build or compare, since every acting request asks it.
  bool allow(std::int64_t key, const Bucket& b, Clock::Steady now);
  // Drops buckets unused for `forget`; constant work per bucket.
  void sweep(Clock::Steady now);
  std::size_t size();

 private:
  struct Entry {
    double tokens = 0;
    Clock::Steady last{};
  };
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  template <class Key, class Map>
  struct Shard {
    std::mutex mu;
    Map buckets;
    std::deque<std::pair<Key, Clock::Steady>> order;  // by last use when pushed
  };
  template <class Key, class Map>
  using Shards = std::array<Shard<Key, Map>, 16>;
  using TextMap = std::unordered_map<std::string, Entry, TextHash, std::equal_to<>>;
  using IdMap = std::unordered_map<std::int64_t, Entry>;

  template <class Key, class Map, class Lookup>
  bool take(Shard<Key, Map>& s, const Lookup& key, const Bucket& b, Clock::Steady now);
  template <class Key, class Map>
  void sweep(Shards<Key, Map>& shards, Clock::Steady now);

  std::chrono::milliseconds forget_;
  Shards<std::string, TextMap> text_;
  Shards<std::int64_t, IdMap> ids_;
};

}  // namespace pellix::server
