// The server's durable store, kept small so that another backend (PostgreSQL) can stand behind it.
//
// Two kinds of write reach it, both in batches of one transaction each: changes a reply confirms
// (accounts, finished results, new matches), whose replies wait until their batch has committed, and
// match progress written behind (boards, undelivered messages), which may lose its last moment in a
// crash. A backend only has to apply a batch atomically and in order.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace pellix::server {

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

// A finished match. A canceled match has no winner and counts as a loss for the one who left.
struct ResultRow {
  std::string game_id;
  std::optional<std::int64_t> winner;
  std::int64_t loser = 0;
  std::int64_t day = 0;
  std::int64_t finished_at = 0;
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
};

struct MatchGone {
  std::string game_id;
};

// One change, applied in order within a batch.
using Write = std::variant<AccountRow, ResultRow, MatchRow, MatchGone>;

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
  // Applies all writes in one transaction (an AccountRow or MatchRow replaces the row with its id); false on
  // failure, in which case nothing of the batch is applied and the caller keeps it for another try. When it
  // returns true the batch survives a crash of the process.
  virtual bool apply(const std::vector<Write>& batch, std::string& error) = 0;
};

}  // namespace pellix::server
