// The matches: their shards, the rules a report or a claim must pass, the silence rule, the result, and on
// a shared store the lease under which this node answers for the matches it owns.
#pragma once

#include "server/accounts.h"
#include "server/clock.h"
#include "server/levels.h"
#include "server/query.h"
#include "server/request_context.h"
#include "server/settings.h"
#include "server/storage.h"
#include "server/write_behind.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace pellix::server {

class Matches {
 public:
  using Log = std::function<void(const std::string&)>;
  // A player of a match taken up again from the store, for the lobby: whether the match runs, and whether
  // its record is still owed to the player's match-making poll.
  using Seat = std::function<void(const PlayerInfo& player, const std::string& game_id, bool running, bool owed)>;
  // The record owed to a player's match-making poll. `busy` when the player is already reporting on that
  // match, so the poll is a late one from the screen it has left; neither: nothing is owed any more.
  struct Owed {
    std::string record;
    std::uint64_t ticket = 0;
    bool busy = false;
  };
  struct Counts {
    std::size_t games = 0;
    std::size_t running = 0;
  };

  // `writes` is made after the parts and ended before them, so it is reached through its owner's pointer.
  Matches(const Settings& settings, std::vector<Level> levels, Storage& storage, const Clock& clock, const Log& log,
          Accounts& accounts, const std::unique_ptr<WriteBehind>& writes);
  Matches(const Matches&) = delete;
  Matches& operator=(const Matches&) = delete;

  // A store of one node: the running and lately finished matches taken up again.
  void load(const Seat& seat);
  bool has_levels() const { return !levels_.empty(); }

  // Reports and claims (game.php), and leaving (disconnect.php's CancelGame).
  Reply game(const RequestContext& ctx, const Query& q, const PlayerInfo& me, bool leaving);

  // Match-making, under the lobby's lock (see Lobby). A new match with this id on a random level.
  void start(const std::string& id, const PlayerInfo& a, const PlayerInfo& b);
  // The player's running match counts as left by it: a new one has begun.
  void leave(const std::string& game_id, std::int64_t player);
  Owed owed(const std::string& game_id, std::int64_t player);
  // The invited player's record of an accepted invitation's match.
  Reply accepted(const std::string& game_id);
  // The player walked away from match-making with this match found for it: called off while nobody has
  // begun it, left otherwise. Answers `r`, after the result when there is one.
  Reply walk_away(const std::string& game_id, std::int64_t player, Reply r);

  // Shared store, off the event loops: a pairing for the player that a node which may be gone made; kept as
  // a shadow. Its id, or nullopt.
  std::optional<std::string> recall(std::int64_t player);
  // Shared store, off the event loops: one match-making poll on the store's waiting queue. The match it
  // began (owned here, its row already stored) or found (made by another node: a shadow here), and the
  // other player; nullopt while the player waits.
  struct Turn {
    std::string game_id;
    PlayerInfo other;
    bool began = false;
  };
  std::optional<Turn> queue_turn(const PlayerInfo& me, bool withdraw);
  // Shared store: a match this node may start in the store for `me` (players[1]), on a random level, and
  // when it was asked for; then, off the event loops, the match as the store paired it (owned here when
  // this node's call `began` it, a shadow otherwise) and the other player. nullopt when this node cannot
  // keep it (a level or player it does not know).
  struct Fresh {
    MatchRow row;
    Clock::Steady asked{};
    std::uint64_t lease_gen = 0;
  };
  Fresh fresh(std::int64_t me);
  std::optional<Turn> adopt(const Fresh& f, const MatchRow& m, std::int64_t me, bool began);
  // Shared store, off the event loops: the player's place taken out of the store's queue; the pairing it
  // had not heard of yet, kept as a shadow, if any.
  std::optional<std::string> unqueue(std::int64_t player);
  // Shared store: another node changed or called off a match.
  void on_notice(const std::string& game_id, std::int64_t epoch, const std::string& owner,
                 std::array<bool, 2> reported, int state, int winner, int left, int leave);
  void forget(const std::string& game_id);
  // The node's lease, renewed from sweep().
  void renew_lease();

  // The write-behind's gathering of progress.
  void collect(std::vector<Write>& out);
  void sweep(Clock::Steady now);
  Counts counts();
  std::size_t refused_plays() const { return refused_plays_.load(); }

 private:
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
  struct Shard {
    std::mutex mu;
    std::unordered_map<std::string, Game> games;
    std::vector<std::string> dirty;
    Deadlines<std::string> deadlines;
  };

  // Shared store: the match is owned elsewhere or not known here; the reply takes it over and handles the
  // request again.
  std::optional<Reply> take_first(const RequestContext& ctx, const std::string& game_id);
  void take_over(const std::string& game_id);
  // A match another node owns, kept for match-making unless this node has it already; its id.
  std::optional<std::string> shadow(const MatchRow& m);
  // Off the event loops: the match of a stored row as this node keeps it; nullopt when its level or a
  // player is unknown.
  std::optional<Game> game_of(const MatchRow& m);
  // Whether this node may answer for a match it owns.
  bool held(const Game& g, Clock::Steady now) const;
  Shard& shard_for(std::string_view game_id);
  void put_game(Game g);
  std::string game_record(const Game& g, int me, std::string_view type) const;
  // Under the shard's lock: decides the match and queues its counts; the result's ticket goes on the game.
  void decide(Shard& s, Game& g, int winner, int loser, bool left);
  void mark(Shard& s, Game& g);
  MatchRow row_of(const Game& g) const;
  // Under the shard's lock: takes a side's reported board into the match when play can have made it;
  // otherwise returns why not.
  std::optional<std::string> take_board(Game& g, std::size_t side, const std::string& tbl, Clock::Steady now);
  WriteBehind& writes() { return *writes_; }

  const Settings& settings_;
  std::vector<Level> levels_;
  std::vector<std::vector<std::vector<std::uint8_t>>> words_;  // per level: the cells each grid word reveals
  std::unordered_map<std::string, std::size_t> level_index_;
  Storage& storage_;
  const Clock& clock_;
  const Log& log_;
  Accounts& accounts_;
  const std::unique_ptr<WriteBehind>& writes_;
  const bool shared_;
  const std::string node_;
  std::atomic<std::size_t> refused_plays_{0};

  // Each shard's lock is taken after the lobby's and before the accounts' (match-making), never two at once.
  std::array<Shard, 64> shards_;
  std::array<std::mutex, 64> take_mu_;  // one takeover of a match at a time, by shard
  std::atomic<std::int64_t> lease_until_{0};  // steady milliseconds
  std::atomic<std::uint64_t> lease_gen_{0};   // raised when the lease was found lapsed
};

}  // namespace pellix::server
