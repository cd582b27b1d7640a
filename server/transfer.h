// Moving an account to another device: the live transfer codes and the device each account last moved
// away from, in memory beside the store's copy. A code is 9 decimal digits from OpenSSL's generator (a
// Persian keyboard types digits, and a code dies after kWrongTries wrong ones, so 10^9 is plenty); only its
// salted SHA-256 is kept, in memory and in the store, and it is compared in constant time. Safe from many
// threads; its lock is the innermost.
#pragma once

#include "server/storage.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace pellix::server {

namespace secret {
// Hex SHA-256 of salt, a line break and text: how device identifiers and codes are kept.
std::string salted_sha256(const std::string& salt, const std::string& text);
// Constant-time equality of two hashes; an empty one equals nothing.
bool same(const std::string& a, const std::string& b);
}  // namespace secret

class TransferBook {
 public:
  static constexpr int kDigits = 9;
  // Wrong codes tried for one account before its code is dropped (the player asks for a new one).
  static constexpr int kWrongTries = 5;

  void load(const Transfers& t);
  // A new code for the account, replacing its earlier one; `row` is what the store keeps of it.
  std::string make(std::int64_t id, std::int64_t now, std::int64_t valid_seconds, TransferCode& row);
  // The code as the store holds it (a shared store: made on another node perhaps); nullopt: none there.
  void learn(std::int64_t id, const std::optional<TransferCode>& stored);

  enum class Check { Right, Wrong, Dropped };
  // A typed code against the account's live one. Right: `hash` is the code's, for the store to use up.
  // Wrong counts a try; Dropped: that try was the last one, and `drop` is the write that drops it.
  Check check(std::int64_t id, const std::string& code, std::int64_t now, std::string& hash, TransferCode& drop);
  // The store moved the account: its code is gone and `from` is the device it left.
  void moved(const MovedDevice& from);
  // Whether `device` is the one the account last moved away from.
  bool moved_from(std::int64_t id, const std::string& device);

 private:
  struct Live {
    TransferCode row;
    int wrong = 0;
  };
  std::mutex mu_;
  std::unordered_map<std::int64_t, Live> codes_;
  std::unordered_map<std::int64_t, MovedDevice> moved_;
};

}  // namespace pellix::server
