// The server's durable store, kept small so that another backend (PostgreSQL) can stand behind it.
#pragma once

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

// One change, applied in order within a batch.
using Write = std::variant<AccountRow, ResultRow>;

struct ScoreRow {
  std::string name;
  std::int64_t avatar = 0;
  std::int64_t score = 0;
};

class Storage {
 public:
  virtual ~Storage() = default;

  virtual std::vector<AccountRow> load_accounts() = 0;
  // Applies all writes in one transaction (an AccountRow replaces the row with its id); false on failure,
  // in which case nothing of the batch is applied and the caller keeps it for another try.
  virtual bool apply(const std::vector<Write>& batch, std::string& error) = 0;
  // Top players by wins on one local day, or over all time when day is empty.
  virtual std::vector<ScoreRow> top_scores(std::optional<std::int64_t> day, int limit) = 0;
  virtual std::int64_t score_of(std::int64_t account_id, std::optional<std::int64_t> day) = 0;
};

}  // namespace pellix::server
