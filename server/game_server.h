// The game server's behaviour behind the HTTP layer: one call per request target, safe from many threads.
// It reads the target, checks the credential and the limits, and hands the request to the part that owns
// what it asks about: the accounts, the lobby, the matches or the leaderboard.
#pragma once

#include "server/accounts.h"
#include "server/clock.h"
#include "server/leaderboard.h"
#include "server/levels.h"
#include "server/lobby.h"
#include "server/matches.h"
#include "server/query.h"
#include "server/rate_limit.h"
#include "server/request_context.h"
#include "server/settings.h"
#include "server/storage.h"
#include "server/write_behind.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace pellix::server {

struct ServerCounts {
  std::size_t accounts = 0;
  std::size_t waiting = 0;
  std::size_t running_games = 0;
  std::size_t games = 0;
  std::size_t invites = 0;
  std::size_t presences = 0;
  std::size_t buckets = 0;
  std::size_t refused_plays = 0;  // reports and claims refused as impossible in play
};

class GameServer {
 public:
  using Log = std::function<void(const std::string&)>;

  // Loads accounts, running matches and the leaderboard from storage; throws StorageError when the store
  // cannot be read.
  GameServer(Settings settings, std::vector<Level> levels, Storage& storage, const Clock& clock, Log log);
  ~GameServer();
  GameServer(const GameServer&) = delete;
  GameServer& operator=(const GameServer&) = delete;

  // One request: the target as it came ("/game.php?username=..."), and the remote address for the limits.
  // Never throws.
  Reply handle(std::string_view target, std::string_view peer = {});
  // Calls `done` once a reply's ticket is stored (true) or its batch failed (false); see WriteBehind.
  void when_stored(std::uint64_t ticket, WriteBehind::Done done);

  // A Reply as the caller would answer it: runs `defer` here (blocking) and, once stored, `finish`.
  // For callers without an event loop (tests, fuzzing).
  Reply resolve(Reply r);

  // Drops lapsed queue places, invitations, finished matches and idle buckets, a bounded amount of work
  // per item; the HTTP layer calls it every second on a thread of its own.
  void sweep();
  // Waits until every change so far is in the store.
  bool flush();
  ServerCounts counts();

 private:
  // A pass of one request; `waited`: the kinds of wait on the store its earlier passes made.
  Reply handle(std::string_view target, std::string_view peer, int waited);
  Reply dispatch(const RequestContext& ctx, const Query& q);
  Reply disconnect(const RequestContext& ctx, const Query& q, const PlayerInfo& me);
  Reply leaderboard(const RequestContext& ctx, const Query& q);
  Reply testgame(const RequestContext& ctx, const Query& q);
  void on_notice(const std::string& json);
  // A result the store has taken: counts and board (a store of one node).
  void count_result(const ResultRow& r);
  // Shared store: accounts and scores read again after the notices may have had a gap.
  void resync();

  Settings settings_;
  Storage& storage_;
  const Clock& clock_;
  Log log_;
  const bool shared_;
  const std::string node_;
  RateLimiter limiter_;
  RequestPath path_;
  // The parts, each with its own lock. Where two are held at once the order is: lobby, then a match's
  // shard or the accounts; accounts, then the leaderboard; a rate bucket's and the write-behind's locks
  // are taken last, with nothing under them.
  Leaderboard board_;
  Accounts accounts_;
  Matches matches_;
  Lobby lobby_;
  std::mutex counts_mu_;
  ServerCounts cached_counts_;
  Clock::Steady counts_at_{};
  bool counted_ = false;
  // Last: its thread gathers progress from the matches, so it goes first.
  std::unique_ptr<WriteBehind> writes_;
};

}  // namespace pellix::server
