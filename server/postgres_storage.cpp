#include "server/postgres_storage.h"

#include "server/names.h"

#include <libpq-fe.h>
#include <poll.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace pellix::server {

namespace {

// Each step runs once, in order, in the transaction that raises schema_version to its number.
constexpr const char* kMigrations[] = {
    R"sql(
CREATE TABLE accounts(
  id BIGINT PRIMARY KEY,
  name TEXT NOT NULL,
  name_key TEXT NOT NULL UNIQUE,
  avatar BIGINT NOT NULL,
  device_salt TEXT NOT NULL,
  device_hash TEXT NOT NULL,
  coins BIGINT NOT NULL,
  max_level BIGINT NOT NULL,
  wins BIGINT NOT NULL,
  losses BIGINT NOT NULL,
  last_gift_day BIGINT NOT NULL,
  created_at BIGINT NOT NULL);
CREATE SEQUENCE account_ids INCREMENT BY 1000 START WITH 1;
CREATE TABLE results(
  game_id TEXT PRIMARY KEY,
  winner BIGINT,
  loser BIGINT NOT NULL,
  day BIGINT NOT NULL,
  finished_at BIGINT NOT NULL);
CREATE INDEX results_by_day ON results(day, winner);
CREATE TABLE matches(
  game_id TEXT PRIMARY KEY,
  level_id TEXT NOT NULL,
  player0 BIGINT NOT NULL,
  player1 BIGINT NOT NULL,
  tbl0 TEXT NOT NULL,
  tbl1 TEXT NOT NULL,
  inbox0 TEXT NOT NULL,
  inbox1 TEXT NOT NULL,
  reported0 BOOLEAN NOT NULL,
  reported1 BOOLEAN NOT NULL,
  state INTEGER NOT NULL,
  winner INTEGER NOT NULL,
  left_by INTEGER NOT NULL,
  updated_at BIGINT NOT NULL,
  owner TEXT NOT NULL,
  epoch BIGINT NOT NULL,
  leave_pending INTEGER NOT NULL DEFAULT -1);
CREATE FUNCTION pellix_account_changed() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
  PERFORM pg_notify('pellix', json_build_object('k', 'a', 'n', current_setting('pellix.node', true),
                                                'row', row_to_json(NEW))::text);
  RETURN NULL;
END $$;
CREATE TRIGGER accounts_changed AFTER INSERT OR UPDATE ON accounts
  FOR EACH ROW EXECUTE FUNCTION pellix_account_changed();
CREATE FUNCTION pellix_result_added() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
  IF NEW.winner IS NOT NULL THEN
    PERFORM pg_notify('pellix', json_build_object('k', 'w', 'n', current_setting('pellix.node', true),
                                                  'winner', NEW.winner, 'day', NEW.day, 'at', NEW.finished_at)::text);
  END IF;
  RETURN NULL;
END $$;
CREATE TRIGGER results_added AFTER INSERT ON results FOR EACH ROW EXECUTE FUNCTION pellix_result_added();
CREATE FUNCTION pellix_match_changed() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
  IF TG_OP = 'DELETE' THEN
    PERFORM pg_notify('pellix', json_build_object('k', 'g', 'n', current_setting('pellix.node', true),
                                                  'id', OLD.game_id)::text);
  ELSE
    PERFORM pg_notify('pellix', json_build_object('k', 'm', 'n', current_setting('pellix.node', true),
      'id', NEW.game_id, 'owner', NEW.owner, 'epoch', NEW.epoch, 'r0', NEW.reported0, 'r1', NEW.reported1,
      'state', NEW.state, 'winner', NEW.winner, 'left', NEW.left_by, 'leave', NEW.leave_pending)::text);
  END IF;
  RETURN NULL;
END $$;
CREATE TRIGGER matches_changed AFTER UPDATE ON matches FOR EACH ROW
  WHEN (OLD.owner IS DISTINCT FROM NEW.owner OR OLD.epoch <> NEW.epoch OR OLD.reported0 <> NEW.reported0
        OR OLD.reported1 <> NEW.reported1 OR OLD.state <> NEW.state OR OLD.leave_pending <> NEW.leave_pending)
  EXECUTE FUNCTION pellix_match_changed();
CREATE TRIGGER matches_gone AFTER DELETE ON matches FOR EACH ROW EXECUTE FUNCTION pellix_match_changed();
)sql",
    // A match-making node asks for a player's pairing that another node made.
    R"sql(
CREATE INDEX matches_running_by_player0 ON matches(player0) WHERE state = 0 AND NOT reported0;
CREATE INDEX matches_running_by_player1 ON matches(player1) WHERE state = 0 AND NOT reported1;
)sql",
    // A win's notice carries the winner's score of the day as the store counts it, so every node (the
    // deciding one too) shows settled results only and a notice told twice or late changes nothing. The
    // winner's row lock makes two nodes counting wins of one player see each other's.
    R"sql(
CREATE OR REPLACE FUNCTION pellix_result_added() RETURNS trigger LANGUAGE plpgsql AS $$
DECLARE
  wins BIGINT;
  first BIGINT;
BEGIN
  IF NEW.winner IS NOT NULL THEN
    PERFORM 1 FROM accounts WHERE id = NEW.winner FOR UPDATE;
    SELECT count(*), min(finished_at) INTO wins, first FROM results WHERE day = NEW.day AND winner = NEW.winner;
    PERFORM pg_notify('pellix', json_build_object('k', 'w', 'n', current_setting('pellix.node', true),
      'winner', NEW.winner, 'day', NEW.day, 'at', NEW.finished_at, 'wins', wins, 'first', first)::text);
  END IF;
  RETURN NULL;
END $$;
)sql",
    // Each node's lease, renewed while it can reach the store: who is alive, in the database's own time.
    R"sql(
CREATE TABLE node_leases(node TEXT PRIMARY KEY, lease_until TIMESTAMPTZ NOT NULL);
)sql",
    // Match-making's waiting queue, shared by the nodes: a place per player, in the database's own time.
    // `game_id` is set when another player's poll paired this one; its own next poll, on any node, takes it.
    R"sql(
CREATE TABLE waiting(player BIGINT PRIMARY KEY, joined TIMESTAMPTZ NOT NULL, polled TIMESTAMPTZ NOT NULL, game_id TEXT);
CREATE INDEX waiting_open ON waiting(joined) WHERE game_id IS NULL;
CREATE INDEX waiting_polled ON waiting(polled);
CREATE FUNCTION pellix_waiter_paired() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
  PERFORM pg_notify('pellix', json_build_object('k', 'q', 'n', current_setting('pellix.node', true),
                                                'player', NEW.player, 'id', NEW.game_id)::text);
  RETURN NULL;
END $$;
CREATE TRIGGER waiting_paired AFTER UPDATE ON waiting FOR EACH ROW
  WHEN (OLD.game_id IS NULL AND NEW.game_id IS NOT NULL) EXECUTE FUNCTION pellix_waiter_paired();
)sql",
    // Invitations between friends, shared by the nodes: one per inviter, the inviter's name as it invited,
    // and when each invited player last asked for its invitations.
    R"sql(
CREATE TABLE invitations(
  id TEXT PRIMARY KEY,
  inviter BIGINT NOT NULL UNIQUE,
  inviter_name TEXT NOT NULL,
  inviter_avatar BIGINT NOT NULL,
  invitee BIGINT NOT NULL,
  friendly BOOLEAN NOT NULL,
  state INTEGER NOT NULL,
  created TIMESTAMPTZ NOT NULL,
  polled TIMESTAMPTZ NOT NULL,
  game_id TEXT);
CREATE INDEX invitations_to ON invitations(invitee, created);
CREATE INDEX invitations_polled ON invitations(polled);
CREATE TABLE invitation_asks(player BIGINT PRIMARY KEY, asked TIMESTAMPTZ NOT NULL);
)sql",
    // Moving an account to another device: its live code, and the device it last moved away from.
    R"sql(
CREATE TABLE transfer_codes(account_id BIGINT PRIMARY KEY, salt TEXT NOT NULL, hash TEXT NOT NULL,
                            expires_at BIGINT NOT NULL);
CREATE TABLE moved_devices(account_id BIGINT PRIMARY KEY, device_salt TEXT NOT NULL, device_hash TEXT NOT NULL);
)sql",
    // The lobby's tables hold a few rows each but have one inserted or updated with nearly every lobby
    // request: vacuumed after a fixed number of dead rows, not a share of the table, or each lookup wades
    // through thousands of dead versions of the same few keys. Match rows are rewritten behind the play.
    R"sql(
ALTER TABLE waiting SET (autovacuum_vacuum_threshold = 500, autovacuum_vacuum_scale_factor = 0,
                         autovacuum_vacuum_cost_delay = 0, fillfactor = 50);
ALTER TABLE invitations SET (autovacuum_vacuum_threshold = 500, autovacuum_vacuum_scale_factor = 0,
                             autovacuum_vacuum_cost_delay = 0, fillfactor = 50);
ALTER TABLE invitation_asks SET (autovacuum_vacuum_threshold = 500, autovacuum_vacuum_scale_factor = 0,
                                 autovacuum_vacuum_cost_delay = 0, fillfactor = 50);
ALTER TABLE matches SET (autovacuum_vacuum_scale_factor = 0.05, autovacuum_vacuum_cost_delay = 0, fillfactor = 70);
)sql",
};

constexpr const char* kAccountColumns =
    "id, name, avatar, device_salt, device_hash, coins, max_level, wins, losses, last_gift_day, created_at";
constexpr const char* kMatchColumns =
    "game_id, level_id, player0, player1, tbl0, tbl1, inbox0, inbox1, reported0, reported1, state, winner, left_by, "
    "updated_at, epoch, leave_pending";

const std::string kLoadAccounts = std::string("SELECT ") + kAccountColumns + " FROM accounts ORDER BY id";
const std::string kLoadAccount =
    std::string("SELECT ") + kAccountColumns + " FROM accounts WHERE name_key = $1 OR name = $2 ORDER BY name = $2 DESC LIMIT 1";
const std::string kLoadAccountById = std::string("SELECT ") + kAccountColumns + " FROM accounts WHERE id = $1";
const std::string kLoadMatches = std::string("SELECT ") + kMatchColumns + " FROM matches";
const std::string kOwedMatch = std::string("SELECT ") + kMatchColumns +
                               " FROM matches WHERE state = 0 AND ((player0 = $1 AND NOT reported0) OR "
                               "(player1 = $1 AND NOT reported1)) ORDER BY updated_at DESC LIMIT 1";
const std::string kLoadMatch = std::string("SELECT ") + kMatchColumns + " FROM matches WHERE game_id = $1";
const std::string kTakeMatch = std::string("UPDATE matches SET owner = $2, epoch = epoch + 1 WHERE game_id = $1 RETURNING ") +
                               kMatchColumns;
constexpr const char* kDayScores =
    "SELECT winner, COUNT(*), MIN(finished_at) FROM results WHERE day = $1 AND winner IS NOT NULL GROUP BY winner";
constexpr const char* kReserve = "SELECT nextval('account_ids')";
// Renewing also clears what nobody renews: leases of nodes not seen for an hour (names of nodes long gone),
// queue places and invitations not polled for a minute.
constexpr const char* kRenewLease =
    "WITH gone AS (DELETE FROM node_leases WHERE lease_until < now() - interval '1 hour' AND node <> $1), "
    "idle AS (DELETE FROM waiting WHERE polled < now() - interval '1 minute'), "
    "lapsed AS (DELETE FROM invitations WHERE polled < now() - interval '1 minute'), "
    "unasked AS (DELETE FROM invitation_asks WHERE asked < now() - interval '1 minute') "
    "INSERT INTO node_leases VALUES($1, now() + $2::bigint * interval '1 millisecond') "
    "ON CONFLICT (node) DO UPDATE SET lease_until = excluded.lease_until";
// One match-making poll of a player at a time, whichever nodes its polls reach (the two-key lock space is
// apart from the migration's one-key lock).
constexpr const char* kQueueLock = "SELECT pg_advisory_xact_lock(7355609, ($1::bigint % 2147483647)::integer)";
constexpr const char* kQueueMine = "SELECT game_id FROM waiting WHERE player = $1 FOR UPDATE";
constexpr const char* kQueueDone = "DELETE FROM waiting WHERE player = $1 RETURNING game_id";
// CancelRequest: the player's pending invitation withdrawn and its place given up, in one statement.
constexpr const char* kQueueLeave =
    "WITH withdrawn AS (DELETE FROM invitations WHERE inviter = $1 AND state = 0) "
    "DELETE FROM waiting WHERE player = $1 RETURNING game_id";
constexpr const char* kQueueRejoin = "UPDATE waiting SET game_id = NULL, joined = now(), polled = now() WHERE player = $1";
// A place held by another node's poll at this moment is passed over, never waited for.
constexpr const char* kQueueOldest =
    "SELECT player FROM waiting WHERE game_id IS NULL AND player <> $1 AND "
    "polled > now() - $2::bigint * interval '1 millisecond' ORDER BY joined, player LIMIT 1 FOR UPDATE SKIP LOCKED";
constexpr const char* kQueuePair = "UPDATE waiting SET game_id = $2 WHERE player = $1";
constexpr const char* kQueueJoin =
    "INSERT INTO waiting(player, joined, polled) VALUES($1, now(), now()) ON CONFLICT (player) DO UPDATE SET "
    "polled = now(), joined = CASE WHEN waiting.polled < now() - $2::bigint * interval '1 millisecond' "
    "THEN now() ELSE waiting.joined END";
constexpr const char* kPairLock =
    "SELECT pg_advisory_xact_lock(7355609, (LEAST($1::bigint, $2::bigint) % 2147483647)::integer), "
    "pg_advisory_xact_lock(7355609, (GREATEST($1::bigint, $2::bigint) % 2147483647)::integer)";
constexpr const char* kWithdraw = "DELETE FROM invitations WHERE inviter = $1 AND state = 0";
constexpr const char* kMyInvitation =
    "SELECT i.id, i.invitee, i.state, i.game_id, i.polled > now() - $2::bigint * interval '1 millisecond', "
    "GREATEST(i.created, COALESCE(a.asked, i.created)) < now() - $3::bigint * interval '1 millisecond' "
    "FROM invitations i LEFT JOIN invitation_asks a ON a.player = i.invitee WHERE i.inviter = $1 FOR UPDATE OF i";
constexpr const char* kDropInvitation = "DELETE FROM invitations WHERE id = $1";
constexpr const char* kPolledInvitation = "UPDATE invitations SET polled = now() WHERE id = $1";
constexpr const char* kTheirInvitation =
    "SELECT id FROM invitations WHERE inviter = $1 AND invitee = $2 AND state = 0 AND "
    "polled > now() - $3::bigint * interval '1 millisecond' FOR UPDATE";
constexpr const char* kAcceptInvitation = "UPDATE invitations SET state = 1, game_id = $2 WHERE id = $1";
constexpr const char* kRejectInvitation = "UPDATE invitations SET state = 2 WHERE id = $1";
constexpr const char* kPendingFor =
    "SELECT id, friendly FROM invitations WHERE invitee = $1 AND state = 0 ORDER BY created, id FOR UPDATE";
constexpr const char* kAddInvitation =
    "INSERT INTO invitations VALUES($1, $2, $3, $4, $5, $6, 0, now(), now(), NULL)";
// The ask is noted and the invitations read in one statement: one round trip and one commit a poll.
constexpr const char* kShowInvitation =
    "WITH asked AS (INSERT INTO invitation_asks VALUES($1, now()) ON CONFLICT (player) DO UPDATE SET asked = now()) "
    "SELECT id, inviter, inviter_name, inviter_avatar FROM invitations WHERE invitee = $1 AND state = 0 AND "
    "polled > now() - $2::bigint * interval '1 millisecond' ORDER BY friendly DESC, created, id LIMIT 1";
constexpr const char* kInvitationById = "SELECT inviter FROM invitations WHERE id = $1";
constexpr const char* kAnswerInvitation =
    "SELECT inviter, invitee, state, game_id, polled > now() - $2::bigint * interval '1 millisecond' "
    "FROM invitations WHERE id = $1 FOR UPDATE";
constexpr const char* kInsertMatch =
    "INSERT INTO matches(game_id, level_id, player0, player1, tbl0, tbl1, inbox0, inbox1, reported0, reported1, "
    "state, winner, left_by, updated_at, owner, epoch) "
    "VALUES($1, $2, $3, $4, $5, $6, $7, $8, false, false, 0, -1, -1, $9, $10, $11)";
constexpr const char* kSetNode = "SELECT set_config('pellix.node', $1, false)";
constexpr const char* kUpsertAccount =
    "INSERT INTO accounts(id, name, name_key, avatar, device_salt, device_hash, coins, max_level, wins, losses, "
    "last_gift_day, created_at) VALUES($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12) "
    "ON CONFLICT (id) DO UPDATE SET name = excluded.name, name_key = excluded.name_key, avatar = excluded.avatar, "
    "device_salt = excluded.device_salt, device_hash = excluded.device_hash, coins = excluded.coins, "
    "max_level = excluded.max_level, wins = excluded.wins, losses = excluded.losses, "
    "last_gift_day = excluded.last_gift_day";
constexpr const char* kInsertAccount =
    "INSERT INTO accounts(id, name, name_key, avatar, device_salt, device_hash, coins, max_level, wins, losses, "
    "last_gift_day, created_at) VALUES($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12) "
    "ON CONFLICT DO NOTHING RETURNING id";
// The old gift day, read under the row's lock, says whether today's gift is still due.
constexpr const char* kLogin =
    "UPDATE accounts a SET coins = $2, max_level = $3, last_gift_day = $4 "
    "FROM (SELECT id, last_gift_day FROM accounts WHERE id = $1 FOR UPDATE) old WHERE a.id = old.id "
    "RETURNING old.last_gift_day";
constexpr const char* kRename =
    "UPDATE accounts SET name = $2, name_key = $3, avatar = $4 WHERE id = $1 "
    "AND NOT EXISTS (SELECT 1 FROM accounts WHERE name_key = $3 AND id <> $1) RETURNING id";
constexpr const char* kInsertResult =
    "INSERT INTO results(game_id, winner, loser, day, finished_at) VALUES($1, $2, $3, $4, $5) "
    "ON CONFLICT DO NOTHING RETURNING game_id";
constexpr const char* kCountWin = "UPDATE accounts SET wins = wins + 1 WHERE id = $1";
constexpr const char* kCountLoss = "UPDATE accounts SET losses = losses + 1 WHERE id = $1";
constexpr const char* kInsertMatches =
    "INSERT INTO matches(game_id, level_id, player0, player1, tbl0, tbl1, inbox0, inbox1, reported0, reported1, "
    "state, winner, left_by, updated_at, owner, epoch) "
    "SELECT u.game_id, u.level_id, u.player0, u.player1, u.tbl0, u.tbl1, u.inbox0, u.inbox1, u.reported0, "
    "u.reported1, u.state, u.winner, u.left_by, u.updated_at, $15::text, u.epoch0 FROM unnest($1::text[], $2::text[], $3::bigint[], $4::bigint[], $5::text[], "
    "$6::text[], $7::text[], $8::text[], $9::boolean[], $10::boolean[], $11::integer[], $12::integer[], "
    "$13::integer[], $14::bigint[], $16::bigint[]) AS u(game_id, level_id, player0, player1, tbl0, tbl1, inbox0, "
    "inbox1, reported0, reported1, state, winner, left_by, updated_at, epoch0) "
    "ON CONFLICT DO NOTHING RETURNING game_id";
// Only the epoch that owns a row writes it; the rows not returned were taken over by another node.
constexpr const char* kUpdateMatches =
    "UPDATE matches m SET tbl0 = u.tbl0, tbl1 = u.tbl1, inbox0 = u.inbox0, inbox1 = u.inbox1, "
    "reported0 = u.reported0, reported1 = u.reported1, state = u.state, winner = u.winner, left_by = u.left_by, "
    "updated_at = u.updated_at FROM unnest($1::text[], $2::text[], $3::text[], $4::text[], $5::text[], "
    "$6::boolean[], $7::boolean[], $8::integer[], $9::integer[], $10::integer[], $11::bigint[], $12::bigint[]) "
    "AS u(game_id, tbl0, tbl1, inbox0, inbox1, reported0, reported1, state, winner, left_by, updated_at, epoch) "
    "WHERE m.game_id = u.game_id AND m.epoch = u.epoch RETURNING m.game_id";
constexpr const char* kLockMatches =
    "SELECT 1 FROM matches WHERE game_id = ANY($1::text[]) ORDER BY game_id FOR UPDATE";
constexpr const char* kDeleteMatch = "DELETE FROM matches WHERE game_id = $1 AND ($2 = 0 OR epoch = $2)";
constexpr const char* kLeaveMatch = "UPDATE matches SET leave_pending = $2 WHERE game_id = $1 AND state = 0";

constexpr const char* kPutCode =
    "INSERT INTO transfer_codes(account_id, salt, hash, expires_at) VALUES($1, $2, $3, $4) "
    "ON CONFLICT (account_id) DO UPDATE SET salt = excluded.salt, hash = excluded.hash, expires_at = excluded.expires_at";
constexpr const char* kDropCode = "DELETE FROM transfer_codes WHERE account_id = $1";
// One statement: the code is used up under its row's lock, so two nodes can never both move the account.
constexpr const char* kUseCode =
    "WITH used AS (DELETE FROM transfer_codes WHERE account_id = $1 AND hash = $2 RETURNING account_id), "
    "old AS (SELECT a.id, a.device_salt, a.device_hash FROM accounts a JOIN used u ON a.id = u.account_id FOR UPDATE OF a), "
    "kept AS (INSERT INTO moved_devices(account_id, device_salt, device_hash) SELECT id, device_salt, device_hash FROM old "
    "ON CONFLICT (account_id) DO UPDATE SET device_salt = excluded.device_salt, device_hash = excluded.device_hash) "
    "UPDATE accounts a SET device_salt = $3, device_hash = $4 FROM old WHERE a.id = old.id RETURNING a.id";
constexpr const char* kLoadCodes = "SELECT account_id, salt, hash, expires_at FROM transfer_codes";
constexpr const char* kLoadCode = "SELECT account_id, salt, hash, expires_at FROM transfer_codes WHERE account_id = $1";
constexpr const char* kLoadMoved = "SELECT account_id, device_salt, device_hash FROM moved_devices";

using Param = std::optional<std::string>;

std::string num(std::int64_t v) { return std::to_string(v); }

std::int64_t to_int(const char* s) {
  std::int64_t v = 0;
  const std::string_view t(s);
  std::from_chars(t.data(), t.data() + t.size(), v);
  return v;
}

// A PostgreSQL array literal; each element quoted, so any text stays one element.
std::string array_of(const std::vector<std::string>& items, bool quote = true) {
  std::string out = "{";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += ',';
    if (!quote) {
      out += items[i];
      continue;
    }
    out += '"';
    for (char c : items[i]) {
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
    out += '"';
  }
  out += '}';
  return out;
}

}  // namespace

struct PostgresStorage::Conn {
  PGconn* pg = nullptr;
  std::string node;  // the session's node name, which the triggers put in every notice
  std::chrono::milliseconds timeout{3000};
  bool timed_out = false;  // given up on: the database did not answer in time
  bool no_retry = false;   // failed where the database may have done it: not to be tried again
  std::unordered_map<const char*, std::string> prepared;  // statement text -> its name on this connection

  ~Conn() {
    if (pg) PQfinish(pg);
  }

  struct Result {
    PGresult* r = nullptr;
    ~Result() {
      if (r) PQclear(r);
    }
    Result(PGresult* p) : r(p) {}
    Result(Result&& o) noexcept : r(o.r) { o.r = nullptr; }
    Result& operator=(Result&& o) noexcept {
      std::swap(r, o.r);
      return *this;
    }
    Result(const Result&) = delete;
    int rows() const { return PQntuples(r); }
    const char* at(int row, int col) const { return PQgetvalue(r, row, col); }
    bool null(int row, int col) const { return PQgetisnull(r, row, col) != 0; }
    std::string text(int row, int col) const {
      return std::string(PQgetvalue(r, row, col), static_cast<std::size_t>(PQgetlength(r, row, col)));
    }
    std::int64_t integer(int row, int col) const { return to_int(PQgetvalue(r, row, col)); }
    bool boolean(int row, int col) const { return PQgetvalue(r, row, col)[0] == 't'; }
  };

  std::string error() const { return pg ? PQerrorMessage(pg) : "no connection"; }
  bool healthy() const { return pg && PQstatus(pg) == CONNECTION_OK; }

  // A database that does not answer (a cut network, a stopped host) is given up on after `timeout`: the
  // connection is closed, so nothing waits on it longer.
  [[noreturn]] void abandon() {
    PQfinish(pg);
    pg = nullptr;
    timed_out = true;
    throw StorageError("the database did not answer within " + std::to_string(timeout.count()) + " ms");
  }

  // Waits for the socket until the deadline; false when it passed.
  bool await(short events, std::chrono::steady_clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{PQsocket(pg), events, 0};
    const int n = ::poll(&p, 1, static_cast<int>(left.count()));
    return n != 0;
  }

  // The answer to what was just sent, the last result if several, within the time-out.
  Result answer(bool sent) {
    if (!sent) throw StorageError(error());
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      const int f = PQflush(pg);
      if (f < 0) throw StorageError(error());
      if (f == 0) break;
      if (!await(POLLIN | POLLOUT, deadline)) abandon();
      if (!PQconsumeInput(pg)) throw StorageError(error());
    }
    Result last(nullptr);
    for (;;) {
      while (PQisBusy(pg)) {
        if (!await(POLLIN, deadline)) abandon();
        if (!PQconsumeInput(pg)) throw StorageError(error());
      }
      PGresult* r = PQgetResult(pg);
      if (!r) break;
      last = Result(r);
    }
    if (!last.r) throw StorageError(error());
    const auto st = PQresultStatus(last.r);
    if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) throw StorageError(error());
    return last;
  }

  void simple(const char* sql) { answer(PQsendQuery(pg, sql) == 1); }

  Result run(const char* sql, const std::vector<Param>& params) {
    auto it = prepared.find(sql);
    if (it == prepared.end()) {
      std::string name = "s" + std::to_string(prepared.size());
      answer(PQsendPrepare(pg, name.c_str(), sql, 0, nullptr) == 1);
      it = prepared.emplace(sql, std::move(name)).first;
    }
    std::vector<const char*> values;
    std::vector<int> lengths;
    for (const auto& p : params) {
      values.push_back(p ? p->c_str() : nullptr);
      lengths.push_back(p ? static_cast<int>(p->size()) : 0);
    }
    return answer(PQsendQueryPrepared(pg, it->second.c_str(), static_cast<int>(values.size()), values.data(),
                                      lengths.data(), nullptr, 0) == 1);
  }
  Result run(const std::string& sql, const std::vector<Param>& params) { return run(sql.c_str(), params); }

  // Ends a failed transaction if the connection still stands; a broken one is replaced before its next use.
  void rollback() {
    if (!healthy()) return;
    try {
      simple("ROLLBACK");
    } catch (const StorageError&) {
    }
  }

  // What a session needs before its first statement.
  void begin_session() {
    // The database's notices ("already exists, skipping") are not problems of the server.
    PQsetNoticeProcessor(pg, [](void*, const char*) {}, nullptr);
    PQsetnonblocking(pg, 1);
    prepared.clear();
    // The database ends a statement it cannot finish in time as well, so no lock is held past it.
    simple(("SET statement_timeout = " + std::to_string(timeout.count())).c_str());
    run(kSetNode, {node});
  }
};

namespace {

AccountRow account_of(const PostgresStorage::Conn::Result& r, int i) {
  AccountRow a;
  a.id = r.integer(i, 0);
  a.name = r.text(i, 1);
  a.avatar = r.integer(i, 2);
  a.device_salt = r.text(i, 3);
  a.device_hash = r.text(i, 4);
  a.coins = r.integer(i, 5);
  a.max_level = r.integer(i, 6);
  a.wins = r.integer(i, 7);
  a.losses = r.integer(i, 8);
  a.last_gift_day = r.integer(i, 9);
  a.created_at = r.integer(i, 10);
  return a;
}

std::optional<MatchRow> match_of(const PostgresStorage::Conn::Result& r, int i) {
  MatchRow m;
  m.game_id = r.text(i, 0);
  m.level_id = r.text(i, 1);
  m.players = {r.integer(i, 2), r.integer(i, 3)};
  m.tbl = {r.text(i, 4), r.text(i, 5)};
  m.inbox = {r.text(i, 6), r.text(i, 7)};
  m.reported = {r.boolean(i, 8), r.boolean(i, 9)};
  const std::int64_t state = r.integer(i, 10);
  if (state < 0 || state > 2) return std::nullopt;  // not a state this server writes
  m.state = static_cast<MatchRow::State>(state);
  m.winner = static_cast<int>(r.integer(i, 11));
  m.left = static_cast<int>(r.integer(i, 12));
  m.updated_at = r.integer(i, 13);
  m.epoch = r.integer(i, 14);
  m.leave = static_cast<int>(r.integer(i, 15));
  return m;
}

// A pairing the player may not have heard of: the match runs and the player has not reported on it.
bool owed_to(const std::optional<MatchRow>& m, std::int64_t player) {
  if (!m || m->state != MatchRow::State::Running) return false;
  const std::size_t me = m->players[0] == player ? 0 : 1;
  return m->players[me] == player && !m->reported[me];
}

}  // namespace

PostgresStorage::PostgresStorage(const std::string& conninfo, std::string node, std::chrono::milliseconds timeout)
    : conninfo_(conninfo), node_(std::move(node)), timeout_(timeout) {
  writer_ = connect();
  // The schema's first creation may take longer than a statement should.
  writer_->timeout = std::max(timeout_, std::chrono::milliseconds(30'000));
  migrate(*writer_);
  writer_->timeout = timeout_;
}

PostgresStorage::~PostgresStorage() { listen({}); }

std::unique_ptr<PostgresStorage::Conn> PostgresStorage::connect() {
  auto c = std::make_unique<Conn>();
  // Defaults first: what the store's address says wins. A connection that cannot be made in time, or a
  // peer that stops acknowledging or answering keepalives, fails instead of hanging the node.
  const std::string connect_s = std::to_string(std::max<long long>(2, (timeout_.count() + 999) / 1000));
  const std::string user_timeout = std::to_string(timeout_.count());
  const char* keys[] = {"connect_timeout", "keepalives", "keepalives_idle", "keepalives_interval",
                        "keepalives_count", "tcp_user_timeout", "dbname", nullptr};
  const char* values[] = {connect_s.c_str(), "1", "5", "2", "2", user_timeout.c_str(), conninfo_.c_str(), nullptr};
  c->pg = PQconnectStartParams(keys, values, 1);
  c->node = node_;
  c->timeout = timeout_;
  // libpq's own connect_timeout counts whole seconds, at least 2: the node's time-out is kept here.
  const auto deadline = std::chrono::steady_clock::now() + timeout_;
  for (auto st = PGRES_POLLING_WRITING; c->pg && PQstatus(c->pg) != CONNECTION_BAD;) {
    if (st == PGRES_POLLING_OK) break;
    if (st == PGRES_POLLING_FAILED) break;
    if (!c->await(st == PGRES_POLLING_READING ? POLLIN : POLLOUT, deadline)) {
      PQfinish(c->pg);
      c->pg = nullptr;
      throw StorageError("cannot reach the database: no answer within " + std::to_string(timeout_.count()) + " ms");
    }
    st = PQconnectPoll(c->pg);
  }
  if (PQstatus(c->pg) != CONNECTION_OK) {
    // libpq's message names the host and the failure, never the password.
    throw StorageError("cannot reach the database: " + c->error());
  }
  c->begin_session();
  std::lock_guard lock(pool_mu_);
  down_until_ = {};
  return c;
}

PostgresStorage::Lease::~Lease() {
  if (!conn || !conn->healthy()) return;  // a broken connection is closed, not pooled
  std::lock_guard lock(owner->pool_mu_);
  owner->idle_.push_back(std::move(conn));
}

PostgresStorage::Lease PostgresStorage::lease() {
  {
    std::lock_guard lock(pool_mu_);
    if (std::chrono::steady_clock::now() < down_until_)
      throw StorageError("the database did not answer a moment ago; not trying again yet");
    if (!idle_.empty()) {
      auto c = std::move(idle_.back());
      idle_.pop_back();
      return Lease{this, std::move(c), true};
    }
  }
  try {
    return Lease{this, connect(), false};
  } catch (const StorageError&) {
    mark_down();
    throw;
  }
}

void PostgresStorage::mark_down() {
  // Requests meanwhile get their 503 at once instead of each waiting out a time-out.
  std::lock_guard lock(pool_mu_);
  down_until_ = std::chrono::steady_clock::now() + std::min(timeout_, std::chrono::milliseconds(1000));
  idle_.clear();
}

template <class F>
auto PostgresStorage::with_conn(F&& f) {
  for (int attempt = 0;; ++attempt) {
    auto c = lease();
    try {
      return f(*c.conn);
    } catch (const StorageError&) {
      if (c.conn->timed_out) mark_down();
      // A pooled connection that the database has dropped (a restart, an ended session) fails on its first
      // use: these calls only read or take a match (taking it again is harmless), so once more on a new one.
      const bool done_maybe = std::exchange(c.conn->no_retry, false);
      if (attempt > 0 || !c.pooled || c.conn->healthy() || c.conn->timed_out || done_maybe) throw;
    }
  }
}

void PostgresStorage::migrate(Conn& c) {
  c.simple("BEGIN");
  try {
    c.simple("SELECT pg_advisory_xact_lock(7355608)");
    c.simple("CREATE TABLE IF NOT EXISTS schema_version(version INTEGER NOT NULL)");
    auto v = c.run("SELECT version FROM schema_version", {});
    std::int64_t version = v.rows() > 0 ? v.integer(0, 0) : 0;
    if (v.rows() == 0) c.simple("INSERT INTO schema_version VALUES(0)");
    constexpr auto kCount = static_cast<std::int64_t>(sizeof(kMigrations) / sizeof(kMigrations[0]));
    if (version > kCount) throw StorageError("the database's schema is newer than this server");
    for (; version < kCount; ++version) c.simple(kMigrations[version]);
    c.run("UPDATE schema_version SET version = $1", {num(version)});
    c.simple("COMMIT");
  } catch (...) {
    c.rollback();
    throw;
  }
}

std::vector<AccountRow> PostgresStorage::load_accounts() {
  return with_conn([](Conn& c) {
    auto r = c.run(kLoadAccounts, {});
    std::vector<AccountRow> out;
    out.reserve(static_cast<std::size_t>(r.rows()));
    for (int i = 0; i < r.rows(); ++i) out.push_back(account_of(r, i));
    return out;
  });
}

std::optional<AccountRow> PostgresStorage::load_account(const std::string& name) {
  return with_conn([&](Conn& c) -> std::optional<AccountRow> {
    auto r = c.run(kLoadAccount, {name_key(name), name});
    if (r.rows() == 0) return std::nullopt;
    return account_of(r, 0);
  });
}

std::optional<AccountRow> PostgresStorage::load_account(std::int64_t id) {
  return with_conn([&](Conn& c) -> std::optional<AccountRow> {
    auto r = c.run(kLoadAccountById, {num(id)});
    if (r.rows() == 0) return std::nullopt;
    return account_of(r, 0);
  });
}

Transfers PostgresStorage::load_transfers() {
  return with_conn([](Conn& c) {
    Transfers out;
    auto codes = c.run(kLoadCodes, {});
    for (int i = 0; i < codes.rows(); ++i)
      out.codes.push_back(TransferCode{codes.integer(i, 0), codes.text(i, 1), codes.text(i, 2), codes.integer(i, 3)});
    auto moved = c.run(kLoadMoved, {});
    for (int i = 0; i < moved.rows(); ++i)
      out.moved.push_back(MovedDevice{moved.integer(i, 0), moved.text(i, 1), moved.text(i, 2)});
    return out;
  });
}

std::optional<TransferCode> PostgresStorage::load_transfer_code(std::int64_t id) {
  return with_conn([&](Conn& c) -> std::optional<TransferCode> {
    auto r = c.run(kLoadCode, {num(id)});
    if (r.rows() == 0) return std::nullopt;
    return TransferCode{r.integer(0, 0), r.text(0, 1), r.text(0, 2), r.integer(0, 3)};
  });
}

std::vector<MatchRow> PostgresStorage::load_matches() {
  return with_conn([](Conn& c) {
    auto r = c.run(kLoadMatches, {});
    std::vector<MatchRow> out;
    for (int i = 0; i < r.rows(); ++i) {
      if (auto m = match_of(r, i)) out.push_back(std::move(*m));
    }
    return out;
  });
}

std::optional<MatchRow> PostgresStorage::owed_match(std::int64_t player) {
  return with_conn([&](Conn& c) -> std::optional<MatchRow> {
    auto r = c.run(kOwedMatch, {num(player)});
    if (r.rows() == 0) return std::nullopt;
    return match_of(r, 0);
  });
}

std::optional<MatchRow> PostgresStorage::take_match(const std::string& game_id) {
  return with_conn([&](Conn& c) -> std::optional<MatchRow> {
    auto r = c.run(kTakeMatch, {game_id, node_});
    if (r.rows() == 0) return std::nullopt;
    return match_of(r, 0);
  });
}

std::vector<DayScore> PostgresStorage::load_day_scores(std::int64_t day) {
  return with_conn([&](Conn& c) {
    auto r = c.run(kDayScores, {num(day)});
    std::vector<DayScore> out;
    for (int i = 0; i < r.rows(); ++i) out.push_back(DayScore{r.integer(i, 0), r.integer(i, 1), r.integer(i, 2)});
    return out;
  });
}

std::int64_t PostgresStorage::reserve_ids() {
  return with_conn([](Conn& c) { return c.run(kReserve, {}).integer(0, 0); });
}

void PostgresStorage::renew_lease(std::chrono::milliseconds lease) {
  with_conn([&](Conn& c) { return c.run(kRenewLease, {node_, num(lease.count())}).rows(); });
}

Storage::QueueTurn PostgresStorage::queue_poll(std::int64_t player, const MatchRow& fresh, std::chrono::milliseconds live,
                                               bool withdraw) {
  return with_conn([&](Conn& c) -> QueueTurn {
    const std::string me = num(player);
    const std::string window = num(live.count());
    c.simple("BEGIN");
    QueueTurn turn;
    try {
      c.run(kQueueLock, {me});
      if (withdraw) c.run(kWithdraw, {me});
      auto mine = c.run(kQueueMine, {me});
      if (mine.rows() == 1 && !mine.null(0, 0)) {
        auto m = c.run(kLoadMatch, {mine.text(0, 0)});
        std::optional<MatchRow> match = m.rows() == 1 ? match_of(m, 0) : std::nullopt;
        if (owed_to(match, player)) {
          c.run(kQueueDone, {me});
          turn.kind = QueueTurn::Kind::Found;
          turn.match = std::move(match);
        } else {
          // Called off before this player heard of it, or begun (its record came from the pairing node's
          // memory): a new place at the back.
          c.run(kQueueRejoin, {me});
        }
      } else if (auto other = c.run(kQueueOldest, {me, window}); other.rows() == 1) {
        MatchRow m = fresh;
        m.players = {other.integer(0, 0), player};
        c.run(kQueuePair, {num(m.players[0]), m.game_id});
        if (mine.rows() == 1) c.run(kQueueDone, {me});
        c.run(kInsertMatch, {m.game_id, m.level_id, num(m.players[0]), num(m.players[1]), m.tbl[0], m.tbl[1],
                             m.inbox[0], m.inbox[1], num(m.updated_at), node_, num(m.epoch)});
        turn.kind = QueueTurn::Kind::Paired;
        turn.match = std::move(m);
      } else {
        c.run(kQueueJoin, {me, window});
      }
      // A commit whose answer was lost may have paired the player: not tried again on another connection.
      c.no_retry = true;
      c.simple("COMMIT");
      c.no_retry = false;
    } catch (...) {
      c.rollback();
      throw;
    }
    return turn;
  });
}

std::optional<MatchRow> PostgresStorage::leave_queue(std::int64_t player) {
  return with_conn([&](Conn& c) -> std::optional<MatchRow> {
    auto gone = c.run(kQueueLeave, {num(player)});
    if (gone.rows() == 0 || gone.null(0, 0)) return std::nullopt;
    auto m = c.run(kLoadMatch, {gone.text(0, 0)});
    std::optional<MatchRow> match = m.rows() == 1 ? match_of(m, 0) : std::nullopt;
    return owed_to(match, player) ? match : std::nullopt;
  });
}

namespace {

// Runs f in a transaction that commits; a commit whose answer was lost is not tried again.
template <class F>
auto in_transaction(PostgresStorage::Conn& c, F&& f) {
  c.simple("BEGIN");
  try {
    auto out = f();
    c.no_retry = true;
    c.simple("COMMIT");
    c.no_retry = false;
    return out;
  } catch (...) {
    c.rollback();
    throw;
  }
}

void insert_match(PostgresStorage::Conn& c, const MatchRow& m, const std::string& node) {
  c.run(kInsertMatch, {m.game_id, m.level_id, num(m.players[0]), num(m.players[1]), m.tbl[0], m.tbl[1], m.inbox[0],
                       m.inbox[1], num(m.updated_at), node, num(m.epoch)});
}

std::optional<MatchRow> load_match(PostgresStorage::Conn& c, const std::string& game_id) {
  auto m = c.run(kLoadMatch, {game_id});
  return m.rows() == 1 ? match_of(m, 0) : std::nullopt;
}

}  // namespace

Storage::InviteTurn PostgresStorage::invite(const Inviter& from, std::int64_t to, bool friendly, const std::string& id,
                                            const MatchRow& fresh, const InviteRules& rules) {
  using Kind = InviteTurn::Kind;
  return with_conn([&](Conn& c) {
    return in_transaction(c, [&]() -> InviteTurn {
      const std::string me = num(from.id), them = num(to), live = num(rules.live.count());
      c.run(kPairLock, {me, them});
      if (auto mine = c.run(kMyInvitation, {me, live, num(rules.asked.count())}); mine.rows() == 1) {
        const std::string mine_id = mine.text(0, 0);
        const std::int64_t state = mine.integer(0, 2);
        if (state == 1 && !mine.null(0, 3)) {
          auto m = load_match(c, mine.text(0, 3));
          if (owed_to(m, from.id)) return InviteTurn{Kind::Found, std::move(m)};
        } else if (mine.integer(0, 1) == to && state == 0 && mine.boolean(0, 4)) {
          if (mine.boolean(0, 5)) {
            c.run(kDropInvitation, {mine_id});  // the invited player is not looking for invitations
            return InviteTurn{Kind::NotFound, std::nullopt};
          }
          c.run(kPolledInvitation, {mine_id});
          return InviteTurn{Kind::Waiting, std::nullopt};
        } else if (mine.integer(0, 1) == to && state == 2) {
          c.run(kDropInvitation, {mine_id});  // told once; the next invitation starts afresh
          return InviteTurn{Kind::Rejected, std::nullopt};
        }
        c.run(kDropInvitation, {mine_id});
      }
      // Both pressed rematch: the other side's invitation to this player is answered by this one's.
      if (auto theirs = c.run(kTheirInvitation, {them, me, live}); theirs.rows() == 1) {
        MatchRow m = fresh;
        m.players = {to, from.id};
        insert_match(c, m, node_);
        c.run(kAcceptInvitation, {theirs.text(0, 0), m.game_id});
        return InviteTurn{Kind::Paired, std::move(m)};
      }
      auto pending = c.run(kPendingFor, {them});
      if (static_cast<std::size_t>(pending.rows()) >= rules.max_in) {
        // The oldest gives way, but a recent opponent's only to another one.
        int lapsing = -1;
        for (int i = 0; i < pending.rows() && lapsing < 0; ++i) {
          if (!pending.boolean(i, 1)) lapsing = i;
        }
        if (lapsing < 0 && friendly && pending.rows() > 0) lapsing = 0;
        if (lapsing < 0) return InviteTurn{Kind::NotFound, std::nullopt};
        c.run(kDropInvitation, {pending.text(lapsing, 0)});
      }
      c.run(kAddInvitation, {id, me, from.name, num(from.avatar), them, friendly ? "t" : "f"});
      return InviteTurn{Kind::Waiting, std::nullopt};
    });
  });
}

std::optional<Storage::Invitation> PostgresStorage::show_invitation(std::int64_t player, std::chrono::milliseconds live) {
  return with_conn([&](Conn& c) -> std::optional<Invitation> {
    auto r = c.run(kShowInvitation, {num(player), num(live.count())});
    if (r.rows() == 0) return std::nullopt;
    return Invitation{r.text(0, 0), Inviter{r.integer(0, 1), r.text(0, 2), r.integer(0, 3)}};
  });
}

Storage::Answer PostgresStorage::answer_invitation(std::int64_t player, const std::string& id, bool accept,
                                                   const MatchRow& fresh, std::chrono::milliseconds live) {
  using Kind = Answer::Kind;
  return with_conn([&](Conn& c) {
    return in_transaction(c, [&]() -> Answer {
      auto first = c.run(kInvitationById, {id});
      if (first.rows() == 0) return Answer{};
      c.run(kPairLock, {num(player), first.text(0, 0)});
      auto r = c.run(kAnswerInvitation, {id, num(live.count())});
      if (r.rows() == 0) return Answer{};
      if (r.integer(0, 1) != player) return Answer{Kind::Forbidden, std::nullopt, false};
      const std::int64_t state = r.integer(0, 2);
      if (state == 0 && !r.boolean(0, 4)) {
        c.run(kDropInvitation, {id});  // the inviter has given up waiting
        return Answer{};
      }
      if (state == 2 || (state == 0 && !accept)) {
        if (state == 0) c.run(kRejectInvitation, {id});
        return Answer{Kind::Rejected, std::nullopt, false};
      }
      if (state == 0) {
        MatchRow m = fresh;
        m.players = {r.integer(0, 0), player};
        insert_match(c, m, node_);
        c.run(kAcceptInvitation, {id, m.game_id});
        return Answer{Kind::Accepted, std::move(m), true};
      }
      // Accepted before, also when answered with a reject afterwards: both are in the match.
      return Answer{Kind::Accepted, r.null(0, 3) ? std::nullopt : load_match(c, r.text(0, 3)), false};
    });
  });
}

bool PostgresStorage::apply(const std::vector<Write>& batch, std::string& error) {
  std::lock_guard lock(writer_mu_);
  std::vector<std::pair<Outcome, bool>> settled;
  try {
    if (!writer_ || !writer_->healthy()) writer_ = connect();
    try {
      writer_->simple("BEGIN");
    } catch (const StorageError&) {
      // Found dropped on its first word: nothing of the batch was sent, so once more on a new connection.
      if (writer_->healthy() || writer_->timed_out) throw;
      writer_ = connect();
      writer_->simple("BEGIN");
    }
  } catch (const StorageError& e) {
    error = e.what();
    return false;
  }
  Conn& c = *writer_;
  try {
    // A batch that drops or leaves a match may touch rows another node writes: its rows are locked first,
    // in one order, so two nodes' batches wait for each other instead of deadlocking.
    std::vector<std::string> touched;
    bool foreign = false;
    for (const auto& w : batch) {
      if (const auto* m = std::get_if<MatchRow>(&w)) {
        if (!m->fresh) touched.push_back(m->game_id);
      } else if (const auto* g = std::get_if<MatchGone>(&w)) {
        touched.push_back(g->game_id);
        foreign = true;
      } else if (const auto* lv = std::get_if<MatchLeave>(&w)) {
        touched.push_back(lv->game_id);
        foreign = true;
      }
    }
    if (foreign) {
      std::sort(touched.begin(), touched.end());
      touched.erase(std::unique(touched.begin(), touched.end()), touched.end());
      c.run(kLockMatches, {array_of(touched)});
    }
    // Match rows first, all in two statements; the last row of a match in the batch is its state, and a
    // match whose first row is in the batch is inserted as it now stands.
    std::unordered_map<std::string, std::pair<const MatchRow*, bool>> latest;  // -> row, first row here
    std::vector<std::string> order;
    for (const auto& w : batch) {
      if (const auto* m = std::get_if<MatchRow>(&w)) {
        auto [it, added] = latest.try_emplace(m->game_id, m, m->fresh);
        if (added) {
          order.push_back(m->game_id);
        } else {
          it->second.first = m;
          it->second.second = it->second.second || m->fresh;
        }
      }
    }
    std::unordered_set<std::string> written;
    std::vector<std::string> cols[16];
    auto column = [&](int i, std::string v) { cols[i].push_back(std::move(v)); };
    auto flush_inserts = [&] {
      if (cols[0].empty()) return;
      auto r = c.run(kInsertMatches,
                     {array_of(cols[0]), array_of(cols[1]), array_of(cols[2], false), array_of(cols[3], false),
                      array_of(cols[4]), array_of(cols[5]), array_of(cols[6]), array_of(cols[7]),
                      array_of(cols[8], false), array_of(cols[9], false), array_of(cols[10], false),
                      array_of(cols[11], false), array_of(cols[12], false), array_of(cols[13], false), node_,
                      array_of(cols[14], false)});
      for (int i = 0; i < r.rows(); ++i) written.insert(r.text(i, 0));
    };
    for (const std::string& id : order) {
      const auto [m, first] = latest[id];
      if (!first) continue;
      column(0, m->game_id);
      column(1, m->level_id);
      column(2, num(m->players[0]));
      column(3, num(m->players[1]));
      column(4, m->tbl[0]);
      column(5, m->tbl[1]);
      column(6, m->inbox[0]);
      column(7, m->inbox[1]);
      column(8, m->reported[0] ? "t" : "f");
      column(9, m->reported[1] ? "t" : "f");
      column(10, num(static_cast<std::int64_t>(m->state)));
      column(11, num(m->winner));
      column(12, num(m->left));
      column(13, num(m->updated_at));
      column(14, num(m->epoch));
    }
    flush_inserts();
    for (auto& col : cols) col.clear();
    for (const std::string& id : order) {
      const auto [m, first] = latest[id];
      if (first) continue;
      column(0, m->game_id);
      column(1, m->tbl[0]);
      column(2, m->tbl[1]);
      column(3, m->inbox[0]);
      column(4, m->inbox[1]);
      column(5, m->reported[0] ? "t" : "f");
      column(6, m->reported[1] ? "t" : "f");
      column(7, num(static_cast<std::int64_t>(m->state)));
      column(8, num(m->winner));
      column(9, num(m->left));
      column(10, num(m->updated_at));
      column(11, num(m->epoch));
    }
    if (!cols[0].empty()) {
      auto r = c.run(kUpdateMatches, {array_of(cols[0]), array_of(cols[1]), array_of(cols[2]), array_of(cols[3]),
                                      array_of(cols[4]), array_of(cols[5], false), array_of(cols[6], false),
                                      array_of(cols[7], false), array_of(cols[8], false), array_of(cols[9], false),
                                      array_of(cols[10], false), array_of(cols[11], false)});
      for (int i = 0; i < r.rows(); ++i) written.insert(r.text(i, 0));
    }

    for (const auto& w : batch) {
      if (const auto* a = std::get_if<AccountRow>(&w)) {
        c.run(kUpsertAccount, {num(a->id), a->name, name_key(a->name), num(a->avatar), a->device_salt, a->device_hash,
                               num(a->coins), num(a->max_level), num(a->wins), num(a->losses), num(a->last_gift_day),
                               num(a->created_at)});
      } else if (const auto* n = std::get_if<NewAccount>(&w)) {
        const AccountRow& row = n->row;
        auto r = c.run(kInsertAccount, {num(row.id), row.name, n->key, num(row.avatar), row.device_salt,
                                        row.device_hash, num(row.coins), num(row.max_level), num(row.wins),
                                        num(row.losses), num(row.last_gift_day), num(row.created_at)});
        settled.emplace_back(n->outcome, r.rows() == 1);
      } else if (const auto* l = std::get_if<LoginWrite>(&w)) {
        auto r = c.run(kLogin, {num(l->id), num(l->coins), num(l->max_level), num(l->day)});
        settled.emplace_back(l->outcome, r.rows() == 1 && r.integer(0, 0) != l->day);
      } else if (const auto* rn = std::get_if<RenameWrite>(&w)) {
        auto r = c.run(kRename, {num(rn->id), rn->name, rn->key, num(rn->avatar)});
        settled.emplace_back(rn->outcome, r.rows() == 1);
      } else if (const auto* res = std::get_if<ResultRow>(&w)) {
        // A match taken over by another node is decided there; this node's result counts nothing.
        if (!written.count(res->game_id)) {
          settled.emplace_back(res->outcome, false);
          continue;
        }
        auto r = c.run(kInsertResult, {res->game_id, res->winner ? Param(num(*res->winner)) : Param(), num(res->loser),
                                       num(res->day), num(res->finished_at)});
        if (r.rows() == 1) {
          if (res->winner) c.run(kCountWin, {num(*res->winner)});
          c.run(kCountLoss, {num(res->loser)});
        }
        settled.emplace_back(res->outcome, true);
      } else if (const auto* g = std::get_if<MatchGone>(&w)) {
        c.run(kDeleteMatch, {g->game_id, num(g->epoch)});
      } else if (const auto* lv = std::get_if<MatchLeave>(&w)) {
        c.run(kLeaveMatch, {lv->game_id, num(lv->player)});
      } else if (const auto* tc = std::get_if<TransferCode>(&w)) {
        if (tc->hash.empty()) c.run(kDropCode, {num(tc->account_id)});
        else c.run(kPutCode, {num(tc->account_id), tc->salt, tc->hash, num(tc->expires_at)});
      } else if (const auto* t = std::get_if<TransferWrite>(&w)) {
        auto r = c.run(kUseCode, {num(t->account_id), t->code_hash, t->device_salt, t->device_hash});
        settled.emplace_back(t->outcome, r.rows() == 1);
      }
    }
    c.simple("COMMIT");
  } catch (const StorageError& e) {
    error = e.what();
    c.rollback();
    return false;
  }
  for (auto& [outcome, done] : settled) settle(outcome, done);
  return true;
}

void PostgresStorage::listen(Notice notice, std::function<void()> resync) {
  if (listener_.joinable()) {
    stop_listening_ = true;
    listener_.join();
    stop_listening_ = false;
  }
  if (!notice) return;
  listener_ = std::thread([this, notice = std::move(notice), resync = std::move(resync)] { listen_loop(notice, resync); });
}

void PostgresStorage::listen_loop(Notice notice, std::function<void()> resync) {
  std::unique_ptr<Conn> c;
  bool broken = false;
  while (!stop_listening_) {
    if (!c) {
      try {
        c = connect();
        c->simple("LISTEN pellix");
      } catch (const StorageError&) {
        c.reset();
        broken = true;
        for (int i = 0; i < 10 && !stop_listening_; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        continue;
      }
      // Changes made while the feed was down are read again as a whole.
      if (broken && resync) {
        try {
          resync();
        } catch (...) {
          // The next break of the feed reads everything again; the listener itself must go on.
        }
      }
      broken = false;
    }
    pollfd p{PQsocket(c->pg), POLLIN, 0};
    ::poll(&p, 1, 200);
    if (!c->healthy()) {
      c.reset();
      broken = true;
      continue;
    }
    if (!PQconsumeInput(c->pg) || PQstatus(c->pg) != CONNECTION_OK) {
      c.reset();
      broken = true;
      continue;
    }
    while (PGnotify* n = PQnotifies(c->pg)) {
      std::string payload = n->extra ? n->extra : "";
      PQfreemem(n);
      try {
        notice(payload);
      } catch (...) {
        // A notice the listener's owner could not take is its own to report; the next ones still come.
      }
    }
  }
}

}  // namespace pellix::server
