#include "server/sqlite_storage.h"

#include <sqlite3.h>

#include <unordered_map>

namespace pellix::server {

struct SqliteStorage::Cache {
  std::unordered_map<const char*, sqlite3_stmt*> statements;
};

namespace {

constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS accounts(
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL UNIQUE,
  avatar INTEGER NOT NULL,
  device_salt TEXT NOT NULL,
  device_hash TEXT NOT NULL,
  coins INTEGER NOT NULL,
  max_level INTEGER NOT NULL,
  wins INTEGER NOT NULL,
  losses INTEGER NOT NULL,
  last_gift_day INTEGER NOT NULL,
  created_at INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS accounts_by_wins ON accounts(wins DESC, id);
CREATE TABLE IF NOT EXISTS results(
  game_id TEXT PRIMARY KEY,
  winner INTEGER,
  loser INTEGER NOT NULL,
  day INTEGER NOT NULL,
  finished_at INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS results_by_day ON results(day, winner);
CREATE TABLE IF NOT EXISTS matches(
  game_id TEXT PRIMARY KEY,
  level_id TEXT NOT NULL,
  player0 INTEGER NOT NULL,
  player1 INTEGER NOT NULL,
  tbl0 TEXT NOT NULL,
  tbl1 TEXT NOT NULL,
  inbox0 TEXT NOT NULL,
  inbox1 TEXT NOT NULL,
  reported0 INTEGER NOT NULL,
  reported1 INTEGER NOT NULL,
  state INTEGER NOT NULL,
  winner INTEGER NOT NULL,
  left_by INTEGER NOT NULL,
  updated_at INTEGER NOT NULL);
)sql";

// Moving an account to another device: its live code, and the device it last moved away from.
constexpr const char* kTransferSchema = R"sql(
CREATE TABLE IF NOT EXISTS transfer_codes(
  account_id INTEGER PRIMARY KEY,
  salt TEXT NOT NULL,
  hash TEXT NOT NULL,
  expires_at INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS moved_devices(
  account_id INTEGER PRIMARY KEY,
  device_salt TEXT NOT NULL,
  device_hash TEXT NOT NULL);
)sql";
constexpr const char* kPutCode =
    "INSERT INTO transfer_codes(account_id, salt, hash, expires_at) VALUES(?1, ?2, ?3, ?4) "
    "ON CONFLICT(account_id) DO UPDATE SET salt = excluded.salt, hash = excluded.hash, expires_at = excluded.expires_at";
constexpr const char* kDropCode = "DELETE FROM transfer_codes WHERE account_id = ?1";
constexpr const char* kUseCode = "DELETE FROM transfer_codes WHERE account_id = ?1 AND hash = ?2";
constexpr const char* kKeepMovedDevice =
    "INSERT INTO moved_devices(account_id, device_salt, device_hash) "
    "SELECT id, device_salt, device_hash FROM accounts WHERE id = ?1 "
    "ON CONFLICT(account_id) DO UPDATE SET device_salt = excluded.device_salt, device_hash = excluded.device_hash";
constexpr const char* kMoveDevice = "UPDATE accounts SET device_salt = ?2, device_hash = ?3 WHERE id = ?1";
constexpr const char* kLoadCodes = "SELECT account_id, salt, hash, expires_at FROM transfer_codes";
constexpr const char* kLoadMoved = "SELECT account_id, device_salt, device_hash FROM moved_devices";

constexpr const char* kUpsertAccount =
    "INSERT INTO accounts(id, name, avatar, device_salt, device_hash, coins, max_level, wins, losses, "
    "last_gift_day, created_at) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11) "
    "ON CONFLICT(id) DO UPDATE SET name = excluded.name, avatar = excluded.avatar, "
    "device_salt = excluded.device_salt, device_hash = excluded.device_hash, coins = excluded.coins, "
    "max_level = excluded.max_level, wins = excluded.wins, losses = excluded.losses, "
    "last_gift_day = excluded.last_gift_day";
constexpr const char* kInsertAccount =
    "INSERT OR IGNORE INTO accounts(id, name, avatar, device_salt, device_hash, coins, max_level, wins, losses, "
    "last_gift_day, created_at) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)";
constexpr const char* kGiftDay = "SELECT last_gift_day FROM accounts WHERE id = ?1";
constexpr const char* kLogin = "UPDATE accounts SET coins = ?2, max_level = ?3, last_gift_day = ?4 WHERE id = ?1";
constexpr const char* kRename = "UPDATE OR IGNORE accounts SET name = ?2, avatar = ?3 WHERE id = ?1";
constexpr const char* kInsertResult =
    "INSERT OR IGNORE INTO results(game_id, winner, loser, day, finished_at) VALUES(?1, ?2, ?3, ?4, ?5)";
constexpr const char* kCountWin = "UPDATE accounts SET wins = wins + 1 WHERE id = ?1";
constexpr const char* kCountLoss = "UPDATE accounts SET losses = losses + 1 WHERE id = ?1";
constexpr const char* kLoadAccounts =
    "SELECT id, name, avatar, device_salt, device_hash, coins, max_level, wins, losses, last_gift_day, "
    "created_at FROM accounts ORDER BY id";
constexpr const char* kDayScores =
    "SELECT winner, COUNT(*), MIN(finished_at) FROM results WHERE day = ?1 AND winner IS NOT NULL GROUP BY winner";
constexpr const char* kUpsertMatch =
    "INSERT INTO matches(game_id, level_id, player0, player1, tbl0, tbl1, inbox0, inbox1, reported0, reported1, "
    "state, winner, left_by, updated_at) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14) "
    "ON CONFLICT(game_id) DO UPDATE SET tbl0 = excluded.tbl0, tbl1 = excluded.tbl1, inbox0 = excluded.inbox0, "
    "inbox1 = excluded.inbox1, reported0 = excluded.reported0, reported1 = excluded.reported1, "
    "state = excluded.state, winner = excluded.winner, left_by = excluded.left_by, updated_at = excluded.updated_at";
constexpr const char* kDeleteMatch = "DELETE FROM matches WHERE game_id = ?1";
constexpr const char* kLoadMatches =
    "SELECT game_id, level_id, player0, player1, tbl0, tbl1, inbox0, inbox1, reported0, reported1, state, winner, "
    "left_by, updated_at FROM matches";

std::string text(sqlite3_stmt* st, int i) {
  const unsigned char* p = sqlite3_column_text(st, i);
  return p ? std::string(reinterpret_cast<const char*>(p), static_cast<std::size_t>(sqlite3_column_bytes(st, i)))
           : std::string();
}

void bind_text(sqlite3_stmt* st, int i, const std::string& s) {
  sqlite3_bind_text(st, i, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
}

void bind_account(sqlite3_stmt* st, const AccountRow& a) {
  sqlite3_bind_int64(st, 1, a.id);
  bind_text(st, 2, a.name);
  sqlite3_bind_int64(st, 3, a.avatar);
  bind_text(st, 4, a.device_salt);
  bind_text(st, 5, a.device_hash);
  sqlite3_bind_int64(st, 6, a.coins);
  sqlite3_bind_int64(st, 7, a.max_level);
  sqlite3_bind_int64(st, 8, a.wins);
  sqlite3_bind_int64(st, 9, a.losses);
  sqlite3_bind_int64(st, 10, a.last_gift_day);
  sqlite3_bind_int64(st, 11, a.created_at);
}

// Resets a cached statement when it goes out of scope, whatever path leaves.
struct Reset {
  sqlite3_stmt* st;
  ~Reset() {
    sqlite3_reset(st);
    sqlite3_clear_bindings(st);
  }
};

// Steps a query to its end and keeps the rows `read` fills; it returns false for a row to skip.
template <class Row, class Read>
std::vector<Row> stepRows(sqlite3* db, sqlite3_stmt* st, Read read) {
  std::vector<Row> out;
  int rc;
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    Row row;
    if (read(st, row)) out.push_back(std::move(row));
  }
  if (rc != SQLITE_DONE) throw StorageError(sqlite3_errmsg(db));
  return out;
}

}  // namespace

SqliteStorage::SqliteStorage(const std::string& path) : cache_(std::make_unique<Cache>()) {
  if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                      nullptr) != SQLITE_OK) {
    std::string msg = db_ ? sqlite3_errmsg(db_) : "out of memory";
    sqlite3_close(db_);
    db_ = nullptr;
    throw StorageError("cannot open store " + path + ": " + msg);
  }
  sqlite3_busy_timeout(db_, 5000);
  try {
    exec("PRAGMA journal_mode=WAL");
    // A commit is on disk before any reply that confirms it goes out; batches keep that cheap.
    exec("PRAGMA synchronous=FULL");
    exec(kSchema);
    exec(kTransferSchema);
  } catch (...) {
    sqlite3_close(db_);
    db_ = nullptr;
    throw;
  }
}

SqliteStorage::~SqliteStorage() {
  for (auto& [sql, st] : cache_->statements) sqlite3_finalize(st);
  sqlite3_close(db_);
}

void SqliteStorage::exec(const char* sql) {
  char* err = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &err) != SQLITE_OK) {
    std::string msg = err ? err : sqlite3_errmsg(db_);
    sqlite3_free(err);
    throw StorageError(msg);
  }
}

sqlite3_stmt* SqliteStorage::prepared(const char* sql) {
  auto it = cache_->statements.find(sql);
  if (it != cache_->statements.end()) return it->second;
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db_, sql, -1, &st, nullptr) != SQLITE_OK) throw StorageError(sqlite3_errmsg(db_));
  cache_->statements.emplace(sql, st);
  return st;
}

std::vector<AccountRow> SqliteStorage::load_accounts() {
  std::lock_guard lock(mu_);
  sqlite3_stmt* st = prepared(kLoadAccounts);
  Reset reset{st};
  return stepRows<AccountRow>(db_, st, [](sqlite3_stmt* q, AccountRow& a) {
    a.id = sqlite3_column_int64(q, 0);
    a.name = text(q, 1);
    a.avatar = sqlite3_column_int64(q, 2);
    a.device_salt = text(q, 3);
    a.device_hash = text(q, 4);
    a.coins = sqlite3_column_int64(q, 5);
    a.max_level = sqlite3_column_int64(q, 6);
    a.wins = sqlite3_column_int64(q, 7);
    a.losses = sqlite3_column_int64(q, 8);
    a.last_gift_day = sqlite3_column_int64(q, 9);
    a.created_at = sqlite3_column_int64(q, 10);
    return true;
  });
}

bool SqliteStorage::apply(const std::vector<Write>& batch, std::string& error) {
  std::lock_guard lock(mu_);
  try {
    exec("BEGIN IMMEDIATE");
  } catch (const StorageError& e) {
    error = e.what();
    return false;
  }
  std::vector<std::pair<Outcome, bool>> settled;
  auto fail = [&](const char* what) {
    error = std::string(what) + ": " + sqlite3_errmsg(db_);
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    return false;
  };
  try {
    for (const auto& w : batch) {
      if (const auto* a = std::get_if<AccountRow>(&w)) {
        sqlite3_stmt* st = prepared(kUpsertAccount);
        Reset reset{st};
        bind_account(st, *a);
        if (sqlite3_step(st) != SQLITE_DONE) return fail("writing an account");
      } else if (const auto* n = std::get_if<NewAccount>(&w)) {
        sqlite3_stmt* st = prepared(kInsertAccount);
        Reset reset{st};
        bind_account(st, n->row);
        if (sqlite3_step(st) != SQLITE_DONE) return fail("writing an account");
        settled.emplace_back(n->outcome, sqlite3_changes(db_) == 1);
      } else if (const auto* l = std::get_if<LoginWrite>(&w)) {
        sqlite3_stmt* day = prepared(kGiftDay);
        Reset reset_day{day};
        sqlite3_bind_int64(day, 1, l->id);
        const int rc = sqlite3_step(day);
        if (rc != SQLITE_ROW && rc != SQLITE_DONE) return fail("reading an account");
        const bool due = rc == SQLITE_ROW && sqlite3_column_int64(day, 0) != l->day;
        sqlite3_stmt* st = prepared(kLogin);
        Reset reset{st};
        sqlite3_bind_int64(st, 1, l->id);
        sqlite3_bind_int64(st, 2, l->coins);
        sqlite3_bind_int64(st, 3, l->max_level);
        sqlite3_bind_int64(st, 4, l->day);
        if (sqlite3_step(st) != SQLITE_DONE) return fail("writing a login");
        settled.emplace_back(l->outcome, due);
      } else if (const auto* r = std::get_if<RenameWrite>(&w)) {
        sqlite3_stmt* st = prepared(kRename);
        Reset reset{st};
        sqlite3_bind_int64(st, 1, r->id);
        bind_text(st, 2, r->name);
        sqlite3_bind_int64(st, 3, r->avatar);
        if (sqlite3_step(st) != SQLITE_DONE) return fail("writing a rename");
        settled.emplace_back(r->outcome, sqlite3_changes(db_) == 1);
      } else if (const auto* m = std::get_if<MatchRow>(&w)) {
        sqlite3_stmt* st = prepared(kUpsertMatch);
        Reset reset{st};
        bind_text(st, 1, m->game_id);
        bind_text(st, 2, m->level_id);
        sqlite3_bind_int64(st, 3, m->players[0]);
        sqlite3_bind_int64(st, 4, m->players[1]);
        bind_text(st, 5, m->tbl[0]);
        bind_text(st, 6, m->tbl[1]);
        bind_text(st, 7, m->inbox[0]);
        bind_text(st, 8, m->inbox[1]);
        sqlite3_bind_int64(st, 9, m->reported[0] ? 1 : 0);
        sqlite3_bind_int64(st, 10, m->reported[1] ? 1 : 0);
        sqlite3_bind_int64(st, 11, static_cast<std::int64_t>(m->state));
        sqlite3_bind_int64(st, 12, m->winner);
        sqlite3_bind_int64(st, 13, m->left);
        sqlite3_bind_int64(st, 14, m->updated_at);
        if (sqlite3_step(st) != SQLITE_DONE) return fail("writing a match");
      } else if (const auto* g = std::get_if<MatchGone>(&w)) {
        sqlite3_stmt* st = prepared(kDeleteMatch);
        Reset reset{st};
        bind_text(st, 1, g->game_id);
        if (sqlite3_step(st) != SQLITE_DONE) return fail("dropping a match");
      } else if (const auto* res = std::get_if<ResultRow>(&w)) {
        sqlite3_stmt* st = prepared(kInsertResult);
        Reset reset{st};
        bind_text(st, 1, res->game_id);
        if (res->winner) {
          sqlite3_bind_int64(st, 2, *res->winner);
        } else {
          sqlite3_bind_null(st, 2);
        }
        sqlite3_bind_int64(st, 3, res->loser);
        sqlite3_bind_int64(st, 4, res->day);
        sqlite3_bind_int64(st, 5, res->finished_at);
        if (sqlite3_step(st) != SQLITE_DONE) return fail("writing a result");
        if (sqlite3_changes(db_) == 1) {
          // Counted in place, once per match: the result's key makes a second write of it a no-op.
          for (auto [sql, id] : {std::pair{kCountWin, res->winner}, std::pair{kCountLoss, std::optional(res->loser)}}) {
            if (!id) continue;
            sqlite3_stmt* c = prepared(sql);
            Reset reset_count{c};
            sqlite3_bind_int64(c, 1, *id);
            if (sqlite3_step(c) != SQLITE_DONE) return fail("counting a result");
          }
        }
        settled.emplace_back(res->outcome, true);
      } else if (const auto* c = std::get_if<TransferCode>(&w)) {
        sqlite3_stmt* st = prepared(c->hash.empty() ? kDropCode : kPutCode);
        Reset reset{st};
        sqlite3_bind_int64(st, 1, c->account_id);
        if (!c->hash.empty()) {
          bind_text(st, 2, c->salt);
          bind_text(st, 3, c->hash);
          sqlite3_bind_int64(st, 4, c->expires_at);
        }
        if (sqlite3_step(st) != SQLITE_DONE) return fail("writing a transfer code");
      } else if (const auto* t = std::get_if<TransferWrite>(&w)) {
        sqlite3_stmt* use = prepared(kUseCode);
        Reset reset_use{use};
        sqlite3_bind_int64(use, 1, t->account_id);
        bind_text(use, 2, t->code_hash);
        if (sqlite3_step(use) != SQLITE_DONE) return fail("using a transfer code");
        const bool held = sqlite3_changes(db_) == 1;
        if (held) {
          sqlite3_stmt* keep = prepared(kKeepMovedDevice);
          Reset reset_keep{keep};
          sqlite3_bind_int64(keep, 1, t->account_id);
          if (sqlite3_step(keep) != SQLITE_DONE) return fail("moving an account");
          sqlite3_stmt* move = prepared(kMoveDevice);
          Reset reset_move{move};
          sqlite3_bind_int64(move, 1, t->account_id);
          bind_text(move, 2, t->device_salt);
          bind_text(move, 3, t->device_hash);
          if (sqlite3_step(move) != SQLITE_DONE) return fail("moving an account");
        }
        settled.emplace_back(t->outcome, held);
      }
      // MatchLeave: one node owns every match, so it never comes here.
    }
  } catch (const StorageError& e) {
    error = e.what();
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    return false;
  }
  if (sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) return fail("commit");
  for (auto& [outcome, done] : settled) settle(outcome, done);
  return true;
}

std::vector<MatchRow> SqliteStorage::load_matches() {
  std::lock_guard lock(mu_);
  sqlite3_stmt* st = prepared(kLoadMatches);
  Reset reset{st};
  return stepRows<MatchRow>(db_, st, [](sqlite3_stmt* q, MatchRow& m) {
    m.game_id = text(q, 0);
    m.level_id = text(q, 1);
    m.players = {sqlite3_column_int64(q, 2), sqlite3_column_int64(q, 3)};
    m.tbl = {text(q, 4), text(q, 5)};
    m.inbox = {text(q, 6), text(q, 7)};
    m.reported = {sqlite3_column_int64(q, 8) != 0, sqlite3_column_int64(q, 9) != 0};
    const std::int64_t state = sqlite3_column_int64(q, 10);
    if (state < 0 || state > 2) return false;  // not a state this server writes
    m.state = static_cast<MatchRow::State>(state);
    m.winner = static_cast<int>(sqlite3_column_int64(q, 11));
    m.left = static_cast<int>(sqlite3_column_int64(q, 12));
    m.updated_at = sqlite3_column_int64(q, 13);
    return true;
  });
}

Transfers SqliteStorage::load_transfers() {
  std::lock_guard lock(mu_);
  Transfers out;
  {
    sqlite3_stmt* st = prepared(kLoadCodes);
    Reset reset{st};
    out.codes = stepRows<TransferCode>(db_, st, [](sqlite3_stmt* q, TransferCode& c) {
      c = TransferCode{sqlite3_column_int64(q, 0), text(q, 1), text(q, 2), sqlite3_column_int64(q, 3)};
      return true;
    });
  }
  sqlite3_stmt* st = prepared(kLoadMoved);
  Reset reset{st};
  out.moved = stepRows<MovedDevice>(db_, st, [](sqlite3_stmt* q, MovedDevice& m) {
    m = MovedDevice{sqlite3_column_int64(q, 0), text(q, 1), text(q, 2)};
    return true;
  });
  return out;
}

std::vector<DayScore> SqliteStorage::load_day_scores(std::int64_t day) {
  std::lock_guard lock(mu_);
  sqlite3_stmt* st = prepared(kDayScores);
  Reset reset{st};
  sqlite3_bind_int64(st, 1, day);
  return stepRows<DayScore>(db_, st, [](sqlite3_stmt* q, DayScore& d) {
    d = DayScore{sqlite3_column_int64(q, 0), sqlite3_column_int64(q, 1), sqlite3_column_int64(q, 2)};
    return true;
  });
}

}  // namespace pellix::server
