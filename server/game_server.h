// The game server's behaviour behind the HTTP layer: one call per request target, safe from many threads.
#pragma once

#include "server/clock.h"
#include "server/leaderboard.h"
#include "server/levels.h"
#include "server/query.h"
#include "server/rate_limit.h"
#include "server/storage.h"
#include "server/transfer.h"
#include "server/write_behind.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <queue>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace pellix::server {

// Requests allowed per remote address and per player; a rate of 0 switches a limit off.
struct Limits {
  Bucket per_address{100, 200};  // requests that name no valid credential
  Bucket per_player{4, 12};  // the game polls at most about once a second
  Bucket signups{0.1, 5};    // sign-ups per remote address: one every 10 s, 5 at once
};

struct Settings {
  std::int64_t register_gift = 50;
  std::int64_t daily_gift = 20;
  std::int64_t latest_version = 4;
  std::int64_t update_optional = 1;
  std::int64_t update_coin = 0;
  std::string update_msg;
  // A waiting player or inviter that has not polled for this long is out of match-making.
  std::chrono::milliseconds poll_timeout{5'000};
  // An invited player that has not asked for invitations for this long is not coming: "CantFindUser".
  std::chrono::milliseconds invitee_timeout{5'000};
  // A running match one side has not reported on for this long, while the other reports, goes to the other.
  std::chrono::milliseconds silent_timeout{15'000};
  // A running match nobody has reported on for this long is dropped, counting nothing.
  std::chrono::milliseconds idle_game{10 * 60'000};
  // How long a finished match still answers late requests with its result.
  std::chrono::milliseconds keep_finished{10 * 60'000};
  // Match-making polls this soon after the player's last report on a running match are late ones.
  std::chrono::milliseconds busy_window{3'000};
  // How long an idle player's place in memory (presence, answered invitations) is kept.
  std::chrono::milliseconds forget{60'000};
  // The least time a person takes to trace one grid word: a side's reports may not have found more words
  // than the time since its first report holds of these. 0 switches the pace check off.
  std::chrono::milliseconds word_floor{150};
  // Cells a side may find without a whole word: the game's hints in a match.
  int match_hints = 3;
  // Shared store: a node owns its matches for this long after it last heard from the store (it renews
  // that every second); past it, it answers for none of them until it has taken each over again.
  std::chrono::milliseconds match_lease{5'000};
  // Pending invitations one player may have waiting for it: past it the oldest lapses, except that a
  // player it played lately only gives way to another such player.
  std::size_t max_invites_in = 4;
  Limits limits;
  // The game's last level: a login may report "MaxLevel" from 0 up to it (the program takes it from the
  // level database).
  std::int64_t last_level = 5000;
  // How long a transfer code holds, unless used or replaced first.
  std::int64_t transfer_valid_seconds = 24 * 3600;
};

struct Reply {
  int status = 200;
  std::string body;
  bool json = false;
  // The reply confirms changes: it may go out only once this store ticket has committed (0: at once).
  std::uint64_t ticket = 0;
  // Runs once the ticket has committed, before the reply goes out: what the store decided (a name taken on
  // another node, a gift already paid) becomes the reply. Short; never blocks.
  std::function<void(Reply&)> finish;
  // Set instead of everything above when the request must first wait on the shared store: the caller runs
  // it off its event loop and answers with the Reply it returns.
  std::function<Reply()> defer;
};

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
  struct PlayerInfo {
    std::int64_t id = 0;
    std::string name;
    std::int64_t avatar = 0;
  };
  struct Account {
    AccountRow row;
    std::string verified_device;  // the identifier last checked against the hash; memory only
    std::uint64_t ticket = 0;     // the last confirmed change of this account
    std::vector<std::int64_t> opponents;  // the last few it played against, newest last; memory only
  };
  struct Presence {
    PlayerInfo info;
    Clock::Steady last{};
    Clock::Steady last_show_request{};
    bool queued = false;
    std::uint64_t seq = 0;
    std::string owed_game;     // a match found for this player that its match-making poll has to hand over
    std::string running_game;  // the player's latest match; a new one ends it
  };
  enum class InviteState { Pending, Accepted, Rejected };
  struct Invite {
    std::string id;
    PlayerInfo from;
    PlayerInfo to;
    InviteState state = InviteState::Pending;
    Clock::Steady created{};
    Clock::Steady last_poll{};
    std::string game_id;
  };
  using GameState = MatchRow::State;
  struct Game {
    std::string id;
    std::size_t level = 0;
    std::array<PlayerInfo, 2> players;
    std::array<std::string, 2> tbl;
    std::array<std::string, 2> inbox;  // the message waiting for player i
    std::array<bool, 2> reported{false, false};
    std::array<bool, 2> told{false, false};  // the record that starts it went out to each side
    // What each side's accepted reports have found: whole words, and single cells (hints).
    std::array<int, 2> words{0, 0};
    std::array<int, 2> hints{0, 0};
    std::array<Clock::Steady, 2> began{};  // each side's first report: its screen started
    std::array<Clock::Steady, 2> last_report{};
    GameState state = GameState::Running;
    int winner = -1;
    int left = -1;
    Clock::Steady last{};
    std::uint64_t ticket = 0;  // the match's creation, then its result
    Outcome result;            // the result's outcome: refused when another node took the match first
    bool dirty = false;        // progress not yet written behind
    Clock::Steady written{};   // when its row was last written, or queued to be
    // Shared store: the epoch this node writes with, and whether it still owns the match. A copy another
    // node has taken over stays as a shadow for match-making (who has begun, how it ended) and is never
    // written or answered from.
    std::int64_t epoch = 1;
    bool owned = true;
    // Shared store: when the store last said this node owns it, and the node's lease generation then.
    Clock::Steady confirmed{};
    std::uint64_t lease_gen = 0;
  };
  // Items dropped by time, each checked when its deadline comes and pushed again if it was renewed.
  template <class Key>
  using Deadlines = std::priority_queue<std::pair<Clock::Steady, Key>, std::vector<std::pair<Clock::Steady, Key>>,
                                        std::greater<>>;
  struct Shard {
    std::mutex mu;
    std::unordered_map<std::string, Game> games;
    std::vector<std::string> dirty;
    Deadlines<std::string> deadlines;
  };

  Reply handle(std::string_view target, std::string_view peer, int waited);
  Reply dispatch(const Query& q, std::string_view peer);
  // Shared store: a name this node does not know may have been signed up on another. Returns the reply that
  // fetches it and handles the request again; nullopt when there is nothing to fetch.
  std::optional<Reply> fetch_first(std::string_view name);
  // Shared store: the match is owned elsewhere or not known here; the reply takes it over and handles the
  // request again.
  std::optional<Reply> take_first(const std::string& game_id);
  void take_over(const std::string& game_id);
  // Shared store: a player new to this node's match-making may have been paired by a node that is gone;
  // the reply looks for that pairing and handles the request again.
  std::optional<Reply> recall_first(const PlayerInfo& me);
  // Off the event loops: the match of a stored row as this node keeps it; nullopt when its level or a
  // player is unknown.
  std::optional<Game> game_of(const MatchRow& m);
  // Under accounts_mu_: the account as the store has it, learnt from another node.
  void learn_account(AccountRow row);
  void forget_account(std::int64_t id, const std::string& key);
  // The node's lease, renewed from sweep(); whether this node may answer for a match it owns.
  void renew_lease();
  bool held(const Game& g, Clock::Steady now) const;
  void on_notice(const std::string& json);
  // A result the store has taken: counts and board (a store of one node).
  void count_result(const ResultRow& r);
  // Shared store: accounts and scores read again after the notices may have had a gap.
  void resync();
  void on_match_notice(const std::string& game_id, std::int64_t epoch, const std::string& owner,
                       std::array<bool, 2> reported, int state, int winner, int left, int leave);
  std::int64_t new_account_id();
  // The acting player of a request that needs the device credential; a refusal in `refused` otherwise.
  std::optional<PlayerInfo> authenticate(const Query& q, Reply& refused, bool unknown_is_not_registered);
  Reply connect(const Query& q, const PlayerInfo& me);
  Reply disconnect(const Query& q, const PlayerInfo& me);
  Reply game(const Query& q, const PlayerInfo& me, bool leaving);
  Reply request(const Query& q, const PlayerInfo& me);
  Reply profile(const Query& q);
  Reply registration(const Query& q, std::string_view peer);
  Reply login(const Query& q);
  Reply transfer(const Query& q);
  Reply leaderboard(const Query& q);
  Reply testgame(const Query& q);

  std::optional<PlayerInfo> lookup(std::string_view name);
  // Counts one request of the player against its rate; true when over it.
  bool over_player_rate(std::int64_t id);
  // Counts one request that names no valid credential against the remote address's rate.
  bool over_address_rate();
  static bool remembered(const Account& a, const std::string& device);
  Shard& shard_for(std::string_view game_id);
  // Under lobby_mu_: a new match; each player's previous running match counts as left by that player.
  std::string create_game(const PlayerInfo& a, const PlayerInfo& b);
  void put_game(Game g);
  std::string game_record(const Game& g, int me, std::string_view type) const;
  // Under the shard's lock: decides the match and queues its counts; the result's ticket goes on the game.
  void decide(Shard& s, Game& g, int winner, int loser, bool left);
  void mark(Shard& s, Game& g);
  MatchRow row_of(const Game& g) const;
  // Under the shard's lock: takes a side's reported board into the match when play can have made it;
  // otherwise counts and logs it and returns why not.
  std::optional<std::string> take_board(Game& g, std::size_t side, const std::string& tbl, Clock::Steady now);
  void collect(std::vector<Write>& out);
  // Under lobby_mu_: the record owed to a player's match-making poll. `busy` when the player is already
  // reporting on that match, so the poll is a late one from the screen it has left.
  struct Owed {
    std::string record;
    std::uint64_t ticket = 0;
    bool busy = false;
  };
  Owed owed(Presence& p);
  // Under lobby_mu_: join or stay in the queue; pairs with the first live waiter.
  Reply join_queue(Presence& p);
  Presence& presence(const PlayerInfo& me);
  void drop_invite(std::string id);  // by value: callers pass ids held by the maps it changes
  void withdraw_invites_of(std::int64_t id);
  // Whether a has played b lately: b's invitations to a are a friend's.
  bool played(std::int64_t a, std::int64_t b);
  bool live(const Presence& p, Clock::Steady now) const;
  void load_matches();

  Settings settings_;
  std::vector<Level> levels_;
  std::vector<std::vector<std::vector<std::uint8_t>>> words_;  // per level: the cells each grid word reveals
  std::atomic<std::size_t> refused_plays_{0};
  std::unordered_map<std::string, std::size_t> level_index_;
  Storage& storage_;
  const Clock& clock_;
  Log log_;
  RateLimiter limiter_;
  Leaderboard board_;
  TransferBook transfers_;

  std::shared_mutex accounts_mu_;
  std::unordered_map<std::int64_t, Account> accounts_;
  std::unordered_map<std::string, std::int64_t> by_name_;  // by name_key()
  std::int64_t next_id_ = 1;
  std::int64_t id_block_end_ = 0;  // shared store: ids below this one are this node's
  std::mutex id_mu_;
  const bool shared_;
  const std::string node_;
  std::array<std::mutex, 64> take_mu_;  // one takeover of a match at a time, by shard
  std::atomic<std::int64_t> lease_until_{0};  // steady milliseconds
  std::atomic<std::uint64_t> lease_gen_{0};   // raised when the lease was found lapsed

  std::mutex lobby_mu_;
  std::unordered_map<std::int64_t, Presence> presence_;
  std::deque<std::pair<std::int64_t, std::uint64_t>> queue_;
  std::uint64_t seq_ = 0;
  std::unordered_map<std::string, Invite> invites_;
  std::unordered_map<std::int64_t, std::string> invite_by_inviter_;
  std::unordered_map<std::int64_t, std::vector<std::string>> invites_to_;  // at most max_invites_in + answered
  Deadlines<std::int64_t> presence_deadlines_;
  Deadlines<std::string> invite_deadlines_;

  std::array<Shard, 64> shards_;
  std::mutex counts_mu_;
  ServerCounts cached_counts_;
  Clock::Steady counts_at_{};
  bool counted_ = false;
  // Last: its thread gathers progress from the shards, so it goes first.
  std::unique_ptr<WriteBehind> writes_;
};

}  // namespace pellix::server
