// The accounts: sign-up, login, profile, renaming, and the device credential every acting request names.
#pragma once

#include "server/clock.h"
#include "server/leaderboard.h"
#include "server/query.h"
#include "server/request_context.h"
#include "server/settings.h"
#include "server/storage.h"
#include "server/transfer.h"
#include "server/write_behind.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace pellix::server {

class Accounts {
 public:
  using Log = std::function<void(const std::string&)>;

  // `writes` is made after the parts and ended before them, so it is reached through its owner's pointer.
  Accounts(const Settings& settings, Storage& storage, const Clock& clock, const Log& log, Leaderboard& board,
           const std::unique_ptr<WriteBehind>& writes);
  Accounts(const Accounts&) = delete;
  Accounts& operator=(const Accounts&) = delete;

  // Every stored account, and its all-time wins onto the board; throws StorageError.
  void load();

  // The acting player of a request that needs the device credential; a refusal in `refused` otherwise.
  std::optional<PlayerInfo> authenticate(const RequestContext& ctx, const Query& q, Reply& refused,
                                         bool unknown_is_not_registered);
  std::optional<PlayerInfo> lookup(std::string_view name);
  // Off the event loops: the player from memory or, signed up on another node a moment ago, from the store.
  std::optional<PlayerInfo> fetch(std::int64_t id);
  // Shared store: a name this node does not know may have been signed up on another. Returns the reply that
  // fetches it and handles the request again (without a read when another node's notice told it meanwhile:
  // the caller's miss is stale); nullopt once this request has fetched, or with a store of one node.
  // `kind` is the mark of the fetch: kFetchedOther for a second account, once the acting one may have been read.
  std::optional<Reply> fetch_first(const RequestContext& ctx, std::string_view name,
                                   int kind = RequestContext::kFetched);

  Reply registration(const RequestContext& ctx, const Query& q);
  Reply login(const RequestContext& ctx, const Query& q);
  Reply profile(const RequestContext& ctx, const Query& q);
  // transfer.php: a code for the account's own device (MakeCode), and the account moved to the device that
  // types it (UseCode).
  Reply transfer(const RequestContext& ctx, const Query& q);

  // The account as the store has it, learnt from another node (or read again as a whole).
  void learn(AccountRow row);
  void learn_all(std::vector<AccountRow> rows);
  // A result the store has taken: the two players' counts (a store of one node).
  void count_result(const ResultRow& r);
  // A match between a and b began: each is the other's latest opponent.
  void note_opponents(std::int64_t a, std::int64_t b);
  // Whether a has played b lately: b's invitations to a are a friend's.
  bool played(std::int64_t a, std::int64_t b);
  // Name and avatar as the leaderboard shows them.
  std::optional<std::pair<std::string, std::int64_t>> shown(std::int64_t id);
  // Throws std::out_of_range for an account that is gone.
  std::int64_t wins_of(std::int64_t id);
  std::size_t size();

 private:
  struct Account {
    AccountRow row;
    std::string verified_device;  // the identifier last checked against the hash; memory only
    std::uint64_t ticket = 0;     // the last confirmed change of this account
    std::vector<std::int64_t> opponents;  // the last few it played against, newest last; memory only
  };
  static bool remembered(const Account& a, const std::string& device);
  // Under mu_.
  void learn_locked(AccountRow row);
  void forget(std::int64_t id, const std::string& key);
  std::int64_t new_id();
  WriteBehind& writes() { return *writes_; }

  const Settings& settings_;
  Storage& storage_;
  const Clock& clock_;
  const Log& log_;
  Leaderboard& board_;
  const std::unique_ptr<WriteBehind>& writes_;
  const bool shared_;

  // Taken before the leaderboard's lock (renames touch the board under it), never before the lobby's or a
  // match's.
  std::shared_mutex mu_;
  std::unordered_map<std::int64_t, Account> accounts_;
  std::unordered_map<std::string, std::int64_t> by_name_;  // by name_key()
  std::mutex id_mu_;
  std::int64_t next_id_ = 1;
  std::int64_t id_block_end_ = 0;  // shared store: ids below this one are this node's
  TransferBook transfers_;  // its lock is taken inside mu_, never around it
};

}  // namespace pellix::server
