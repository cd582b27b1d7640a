// The game server's behaviour behind the HTTP layer: one call per request target, safe from many threads.
#pragma once

#include "server/clock.h"
#include "server/levels.h"
#include "server/query.h"
#include "server/storage.h"
#include "server/write_behind.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace pellix::server {

struct Settings {
  std::int64_t register_gift = 50;
  std::int64_t daily_gift = 20;
  std::int64_t latest_version = 4;
  std::int64_t update_optional = 1;
  std::int64_t update_coin = 0;
  std::string update_msg;
  // A player or inviter that has not polled for this long is out of match-making.
  std::chrono::milliseconds poll_timeout{10'000};
  // A running match nobody has reported on for this long is dropped, counting nothing.
  std::chrono::milliseconds idle_game{10 * 60'000};
  // How long a finished match still answers late requests with its result.
  std::chrono::milliseconds keep_finished{10 * 60'000};
  // Match-making polls this soon after the player's last report on a running match are late ones.
  std::chrono::milliseconds busy_window{3'000};
};

struct Reply {
  int status = 200;
  std::string body;
  bool json = false;
};

struct ServerCounts {
  std::size_t accounts = 0;
  std::size_t waiting = 0;
  std::size_t running_games = 0;
  std::size_t games = 0;
  std::size_t invites = 0;
};

class GameServer {
 public:
  using Log = std::function<void(const std::string&)>;

  // Loads the accounts from storage; throws StorageError when the store cannot be read.
  GameServer(Settings settings, std::vector<Level> levels, Storage& storage, const Clock& clock, Log log);
  ~GameServer();
  GameServer(const GameServer&) = delete;
  GameServer& operator=(const GameServer&) = delete;

  // One request: the target as it came ("/game.php?username=..."). Never throws.
  Reply handle(std::string_view target);

  // Drops stale queue places, invitations and old matches; the HTTP layer calls it every second.
  void sweep();
  // Waits until every change so far is in the store.
  bool flush();
  ServerCounts counts();

 private:
  struct PlayerInfo {
    std::int64_t id = 0;
    std::string name;
    std::int64_t avatar = 0;
  };
  struct Presence {
    PlayerInfo info;
    Clock::Steady last{};
    bool queued = false;
    std::uint64_t seq = 0;
    std::string owed_game;  // a match found for this player that its match-making poll has to hand over
  };
  enum class InviteState { Pending, Accepted, Rejected, Withdrawn };
  struct Invite {
    std::string id;
    PlayerInfo from;
    PlayerInfo to;
    InviteState state = InviteState::Pending;
    Clock::Steady last_poll{};
    std::string game_id;
  };
  enum class GameState { Running, Won, Canceled };
  struct Game {
    std::string id;
    std::size_t level = 0;
    std::array<PlayerInfo, 2> players;
    std::array<std::string, 2> tbl;
    std::array<std::string, 2> inbox;  // the message waiting for player i
    std::array<bool, 2> reported{false, false};
    std::array<Clock::Steady, 2> last_report{};
    GameState state = GameState::Running;
    int winner = -1;
    Clock::Steady last{};
  };
  struct Shard {
    std::mutex mu;
    std::unordered_map<std::string, Game> games;
  };
  struct Outcome {  // a result to count once, outside the match's lock
    std::string game_id;
    std::int64_t winner = 0;  // 0: none (a canceled match)
    std::int64_t loser = 0;
  };

  Reply dispatch(const Query& q);
  Reply connect(const Query& q);
  Reply disconnect(const Query& q);
  Reply game(const Query& q, bool leaving);
  Reply request(const Query& q);
  Reply profile(const Query& q);
  Reply registration(const Query& q);
  Reply login(const Query& q);
  Reply leaderboard(const Query& q);
  Reply testgame(const Query& q);

  std::optional<PlayerInfo> lookup(std::string_view name);
  Shard& shard_for(std::string_view game_id);
  std::string create_game(const PlayerInfo& a, const PlayerInfo& b);
  std::string game_record(const Game& g, int me, std::string_view type) const;
  // Under lobby_mu_: the record owed to a player's match-making poll. `busy` when the player is already
  // reporting on that match, so the poll is a late one from the screen it has left.
  struct Owed {
    std::string record;
    bool busy = false;
  };
  Owed owed(Presence& p);
  // Under lobby_mu_: join or stay in the queue; pairs with the first live waiter.
  Reply join_queue(Presence& p);
  void withdraw_invites_of(std::int64_t id);
  bool live(const Presence& p, Clock::Steady now) const;
  void count(const Outcome& o);

  Settings settings_;
  std::vector<Level> levels_;
  Storage& storage_;
  const Clock& clock_;
  Log log_;
  std::unique_ptr<WriteBehind> writes_;

  std::shared_mutex accounts_mu_;
  std::unordered_map<std::int64_t, AccountRow> accounts_;
  std::unordered_map<std::string, std::int64_t> by_name_;
  std::int64_t next_id_ = 1;

  std::mutex lobby_mu_;
  std::unordered_map<std::int64_t, Presence> presence_;
  std::deque<std::pair<std::int64_t, std::uint64_t>> queue_;
  std::uint64_t seq_ = 0;
  std::unordered_map<std::string, Invite> invites_;
  std::unordered_map<std::int64_t, std::string> invite_by_inviter_;
  std::unordered_map<std::int64_t, std::vector<std::string>> invites_to_;

  std::array<Shard, 64> shards_;
};

}  // namespace pellix::server
