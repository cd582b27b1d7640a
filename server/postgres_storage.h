// Storage on PostgreSQL through libpq, shared by every node of a cluster.
//
// The server creates and migrates the schema at start (under an advisory lock, so nodes starting together
// take turns). Every statement is prepared once per connection and takes bound parameters only. The store
// decides what nodes could race for: names are unique by their look-alike key, the day's gift is paid by
// the row's own last gift day, wins and losses are counted in place with the result, and a match row is
// written only by the epoch that owns it. Triggers tell every node of changed accounts, new results and
// matches that changed hands or milestones, on the channel "pellix".
#pragma once

#include "server/storage.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace pellix::server {

class PostgresStorage final : public Storage {
 public:
  // `conninfo`: a libpq connection string or URI (postgres://...). `node`: this node's name, unique in the
  // cluster. `timeout`: how long a statement or a connection may take before the database counts as
  // unreachable (the call fails and the node answers 503). Throws StorageError when the database cannot be
  // reached or migrated.
  PostgresStorage(const std::string& conninfo, std::string node,
                  std::chrono::milliseconds timeout = std::chrono::milliseconds(3000));
  ~PostgresStorage() override;
  PostgresStorage(const PostgresStorage&) = delete;
  PostgresStorage& operator=(const PostgresStorage&) = delete;

  std::vector<AccountRow> load_accounts() override;
  std::vector<MatchRow> load_matches() override;
  std::vector<DayScore> load_day_scores(std::int64_t day) override;
  Transfers load_transfers() override;
  bool apply(const std::vector<Write>& batch, std::string& error) override;

  bool shared() const override { return true; }
  std::string node() const override { return node_; }
  std::int64_t reserve_ids() override;
  std::optional<AccountRow> load_account(const std::string& name) override;
  std::optional<AccountRow> load_account(std::int64_t id) override;
  std::optional<TransferCode> load_transfer_code(std::int64_t id) override;
  std::optional<MatchRow> owed_match(std::int64_t player) override;
  std::optional<MatchRow> take_match(const std::string& game_id) override;
  void renew_lease(std::chrono::milliseconds lease) override;
  QueueTurn queue_poll(std::int64_t player, const MatchRow& fresh, std::chrono::milliseconds live,
                       bool withdraw) override;
  std::optional<MatchRow> leave_queue(std::int64_t player) override;
  InviteTurn invite(const Inviter& from, std::int64_t to, bool friendly, const std::string& id, const MatchRow& fresh,
                    const InviteRules& rules) override;
  std::optional<Invitation> show_invitation(std::int64_t player, std::chrono::milliseconds live) override;
  Answer answer_invitation(std::int64_t player, const std::string& id, bool accept, const MatchRow& fresh,
                           std::chrono::milliseconds live) override;
  void listen(Notice notice, std::function<void()> resync = {}) override;

  struct Conn;  // one libpq connection and the statements prepared on it

 private:
  // A connection for one call, given back when the lease ends.
  struct Lease {
    PostgresStorage* owner;
    std::unique_ptr<Conn> conn;
    bool pooled = false;  // used before, so the database may have dropped it meanwhile
    ~Lease();
  };
  Lease lease();
  // Runs f on a pooled connection, once more on a new one when the pooled one was found dropped.
  template <class F>
  auto with_conn(F&& f);
  void mark_down();
  std::unique_ptr<Conn> connect();
  void migrate(Conn& c);
  void listen_loop(Notice notice, std::function<void()> resync);

  std::string conninfo_;
  std::string node_;
  std::chrono::milliseconds timeout_;
  std::mutex pool_mu_;
  std::chrono::steady_clock::time_point down_until_{};
  std::vector<std::unique_ptr<Conn>> idle_;
  std::unique_ptr<Conn> writer_;  // the writer thread's own, so a batch never waits for a free one
  std::mutex writer_mu_;
  std::thread listener_;
  std::atomic<bool> stop_listening_{false};
};

}  // namespace pellix::server
