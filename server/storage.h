// The server's durable store, kept small so that another backend (PostgreSQL) can stand behind it.
//
// Two kinds of write reach it, both in batches of one transaction each: changes a reply confirms
// (accounts, finished results, new matches), whose replies wait until their batch has committed, and
// match progress written behind (boards, undelivered messages), which may lose its last moment in a
// crash. A backend only has to apply a batch atomically and in order.
//
// A shared store (PostgreSQL) serves several server nodes at once. There the store, not a node's memory,
// decides what two nodes could race for: a name taken, the day's gift paid, a match's owner. Such writes
// carry an Outcome that the store fills in before the batch commits, and the reply is made from it.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace pellix::server {

class StorageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What the store decided for one write: 0 not yet applied, kDone, or kRefused (see each write).
using Outcome = std::shared_ptr<std::atomic<int>>;
inline constexpr int kDone = 1;
inline constexpr int kRefused = 2;
inline Outcome make_outcome() { return std::make_shared<std::atomic<int>>(0); }
inline void settle(const Outcome& o, bool done) {
  if (o) o->store(done ? kDone : kRefused);
}

// A whole account, replacing the row with its id (imports and tests; the server writes the kinds below).
struct AccountRow {
  std::int64_t id = 0;
  std::string name;
  std::int64_t avatar = 0;
  std::string device_salt;  // hex
  std::string device_hash;  // hex SHA-256 of salt and device identifier; the identifier itself is never kept
  std::int64_t coins = 0;
  std::int64_t max_level = 0;
  std::int64_t wins = 0;
  std::int64_t losses = 0;
  std::int64_t last_gift_day = -1;
  std::int64_t created_at = 0;
};

// A new account. Refused when its id or its name (compared by `key`, names.h's name_key) is taken.
struct NewAccount {
  AccountRow row;
  std::string key;
  Outcome outcome;
};

// A login: the reported coins and level, and the day of the last gift. Done when the gift is due (the
// stored day was another one), refused when it was already paid that day.
struct LoginWrite {
  std::int64_t id = 0;
  std::int64_t coins = 0;
  std::int64_t max_level = 0;
  std::int64_t day = 0;
  Outcome outcome;
};

// A new name and avatar; refused when another account holds the name's key.
struct RenameWrite {
  std::int64_t id = 0;
  std::string name;
  std::string key;
  std::int64_t avatar = 0;
  Outcome outcome;
};

// A finished match. A canceled match has no winner and counts as a loss for the one who left. The first
// result of a match counts: the winner's wins and the loser's losses go up by one in the store, in the
// same transaction. In a shared store it is refused (nothing counted) when the match row written with it
// was refused because another node has taken the match over.
struct ResultRow {
  std::string game_id;
  std::optional<std::int64_t> winner;
  std::int64_t loser = 0;
  std::int64_t day = 0;
  std::int64_t finished_at = 0;
  Outcome outcome;
};

// A match as it stands: enough to answer both players after a restart.
struct MatchRow {
  enum class State : std::int64_t { Running = 0, Won = 1, Canceled = 2 };
  std::string game_id;
  std::string level_id;  // the level's level_id, as the game record carries it
  std::array<std::int64_t, 2> players{};
  std::array<std::string, 2> tbl;
  std::array<std::string, 2> inbox;  // the message waiting for player i
  std::array<bool, 2> reported{false, false};
  State state = State::Running;
  int winner = -1;  // index into players
  int left = -1;    // index of the player who left, when one did
  std::int64_t updated_at = 0;
  // A shared store writes the row only while its epoch is still this one: taking a match over raises
  // it, so the old owner's copy can never write again. Other stores ignore it.
  std::int64_t epoch = 1;
  bool fresh = false;  // the match's first row: a shared store inserts it, and never brings a dropped one back
  int leave = -1;  // read only: a player another node has seen start a new match (it left this one)
};

// A match dropped. With epoch 0 it is called off wherever it is (a shared store tells its owner).
struct MatchGone {
  std::string game_id;
  std::int64_t epoch = 0;
};

// A player of a match owned by another node has started a new match, so leaves this one; the owner
// decides it. Only shared stores see this write.
struct MatchLeave {
  std::string game_id;
  int player = 0;
};

// A code that moves an account to another device, replacing the account's earlier one. The code itself
// is never kept: only its salted SHA-256, as for the device identifier. An empty hash drops the code.
struct TransferCode {
  std::int64_t account_id = 0;
  std::string salt;  // hex
  std::string hash;  // hex SHA-256 of salt and code
  std::int64_t expires_at = 0;  // Unix seconds
};

// A code used: the account moves to the new device's credential and keeps the old one as the device it
// moved from (that device's next login is told so). Refused, changing nothing, when the store no longer
// holds the code with `code_hash` (used or replaced meanwhile, on another node too).
struct TransferWrite {
  std::int64_t account_id = 0;
  std::string code_hash;
  std::string device_salt;
  std::string device_hash;
  Outcome outcome;
};

// The device an account last moved away from.
struct MovedDevice {
  std::int64_t account_id = 0;
  std::string device_salt;
  std::string device_hash;
};

struct Transfers {
  std::vector<TransferCode> codes;
  std::vector<MovedDevice> moved;
};

// One change, applied in order within a batch. A shared store may write the match rows of a batch
// first, all at once; nothing in a batch depends on the order of match rows and other writes but a
// result on its own match row.
using Write = std::variant<AccountRow, NewAccount, LoginWrite, RenameWrite, ResultRow, MatchRow, MatchGone, MatchLeave,
                           TransferCode, TransferWrite>;

// One player's online wins on one local day.
struct DayScore {
  std::int64_t account_id = 0;
  std::int64_t wins = 0;
  std::int64_t first_win_at = 0;  // Unix seconds of the first win that day; earlier ranks higher on ties
};

class Storage {
 public:
  virtual ~Storage() = default;

  virtual std::vector<AccountRow> load_accounts() = 0;
  virtual std::vector<MatchRow> load_matches() = 0;
  virtual std::vector<DayScore> load_day_scores(std::int64_t day) = 0;
  // Every live transfer code and every account's device moved from.
  virtual Transfers load_transfers() = 0;
  // Applies all writes in one transaction (an AccountRow or MatchRow replaces the row with its id); false on
  // failure, in which case nothing of the batch is applied and the caller keeps it for another try. When it
  // returns true the batch survives a crash of the process, and every Outcome in it is settled.
  virtual bool apply(const std::vector<Write>& batch, std::string& error) = 0;

  // Shared stores only (the rest answer as a store of one node would). Each may block on the database, so
  // they are called off the event loops; they throw StorageError when the store cannot be reached.
  virtual bool shared() const { return false; }
  // This node's name in a shared store.
  virtual std::string node() const { return {}; }
  // The first of kIdBlock account ids no other node will use.
  static constexpr std::int64_t kIdBlock = 1000;
  virtual std::int64_t reserve_ids() { throw StorageError("not a shared store"); }
  // The account whose name or name key is this, straight from the store.
  virtual std::optional<AccountRow> load_account(const std::string&) { return std::nullopt; }
  virtual std::optional<AccountRow> load_account(std::int64_t) { return std::nullopt; }
  // The account's transfer code as the store holds it (made on another node, perhaps).
  virtual std::optional<TransferCode> load_transfer_code(std::int64_t) { return std::nullopt; }
  // The newest running match in which this player has not reported yet (a pairing whose record it may
  // not have had: the node that made it may be gone).
  virtual std::optional<MatchRow> owed_match(std::int64_t) { return std::nullopt; }
  // Makes this node the match's owner, raising its epoch, and returns it as it stands; nullopt when the
  // store has no such match.
  virtual std::optional<MatchRow> take_match(const std::string&) { return std::nullopt; }
  // Records in the store that this node is alive for `lease` from now; throws StorageError when the store
  // cannot be reached.
  virtual void renew_lease(std::chrono::milliseconds lease) { (void)lease; }
  // The waiting queue of match-making, shared by all nodes. A poll keeps `player` waiting (its place counts
  // from its first poll; one that has not polled for `live` joins again at the back) or pairs it with the
  // oldest other player that polled within `live`. Each waiting player is paired once: the store holds its
  // place under a row lock while a node pairs it.
  struct QueueTurn {
    enum class Kind { Waiting, Paired, Found } kind = Kind::Waiting;
    // Paired: this poll paired the player, as players[1], with the waiting players[0] in `match`, which the
    // store has inserted (owned by this node). Found: another node paired the waiting player in `match`.
    std::optional<MatchRow> match;
  };
  // `fresh` names the match this poll would start (its id, level, and the player as players[1]). With
  // `withdraw` the player's pending invitation is withdrawn too.
  virtual QueueTurn queue_poll(std::int64_t player, const MatchRow& fresh, std::chrono::milliseconds live,
                               bool withdraw) {
    (void)player, (void)fresh, (void)live, (void)withdraw;
    return {};
  }
  // Takes the player's place out of the queue and withdraws its pending invitation; the running match it
  // was paired in but has not been told of, if any.
  virtual std::optional<MatchRow> leave_queue(std::int64_t player) {
    (void)player;
    return std::nullopt;
  }

  // Invitations between friends, shared by all nodes (shared stores only). One per inviter; at most
  // `max_in` pending for one invited player, past which the oldest lapses, except that a `friendly` one
  // (from a player the invited one played lately) gives way only to another such. An invitation lapses
  // when its inviter has not polled for `live`; its inviter hears it was not found once the invited player
  // has not asked for invitations for `asked`.
  struct InviteRules {
    std::chrono::milliseconds live{5'000};
    std::chrono::milliseconds asked{5'000};
    std::size_t max_in = 4;
  };
  struct Inviter {
    std::int64_t id = 0;
    std::string name;
    std::int64_t avatar = 0;
  };
  struct InviteTurn {
    // Waiting: pending. NotFound: the invited player is not coming, or too many wait for it. Rejected:
    // told once. Paired: the other had invited this player: both are in `match`, stored now, owned here
    // (the other as players[0]). Found: the invitation was accepted: `match`.
    enum class Kind { Waiting, NotFound, Rejected, Paired, Found } kind = Kind::Waiting;
    std::optional<MatchRow> match;
  };
  // The inviter's poll (each ConnectToFriend). `id` names a new invitation, `fresh` a match it may start.
  virtual InviteTurn invite(const Inviter& from, std::int64_t to, bool friendly, const std::string& id,
                            const MatchRow& fresh, const InviteRules& rules) {
    (void)from, (void)to, (void)friendly, (void)id, (void)fresh, (void)rules;
    return {};
  }
  // The invited player asks: the invitation to show (a friendly one first, then the oldest), if any.
  struct Invitation {
    std::string id;
    Inviter from;
  };
  virtual std::optional<Invitation> show_invitation(std::int64_t player, std::chrono::milliseconds live) {
    (void)player, (void)live;
    return std::nullopt;
  }
  // The invited player's answer. Gone: no such invitation (or its inviter gave up). Forbidden: addressed to
  // someone else. Rejected: turned down. Accepted: `match`, which this answer began (`began`, stored now,
  // owned here, the inviter as players[0]) or an earlier one did.
  struct Answer {
    enum class Kind { Gone, Forbidden, Rejected, Accepted } kind = Kind::Gone;
    std::optional<MatchRow> match;
    bool began = false;
  };
  virtual Answer answer_invitation(std::int64_t player, const std::string& id, bool accept, const MatchRow& fresh,
                                   std::chrono::milliseconds live) {
    (void)player, (void)id, (void)accept, (void)fresh, (void)live;
    return {};
  }
  // What other nodes change arrives here, one JSON text a change, on a thread of the store's (see
  // postgres_storage.h); an empty function stops listening. `resync` runs after the feed was broken. A
  // notice or resync that throws is dropped; the listening goes on.
  using Notice = std::function<void(const std::string& json)>;
  virtual void listen(Notice, std::function<void()> resync = {}) { (void)resync; }
};

}  // namespace pellix::server
