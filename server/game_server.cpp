#include "server/game_server.h"

#include "online/wire.h"
#include "server/names.h"

#include <climits>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <random>
#include <stdexcept>

namespace pellix::server {

namespace w = pellix::wire;

namespace {

constexpr int kAvatarCount = 20;
constexpr std::size_t kMaxMessageUnits = 200;
constexpr std::size_t kMaxBoard = 100;  // 9 rows of 9 cells and a row end
constexpr std::size_t kMaxDeviceId = 256;
constexpr int kLeaderboardRows = 100;
// A running match whose polls change nothing is written this often all the same.
constexpr auto kRewriteRunning = std::chrono::seconds(60);

// Texts that the profile screen shows as they come.
constexpr const char* kNameInvalidFa =
    "نام کاربری باید 4 تا 20 حرف باشد و فقط حروف فارسی یا انگلیسی، اعداد، _ و یک فاصله میان کلمه‌ها داشته باشد";
constexpr const char* kNameTakenFa = "این نام کاربری قبلا انتخاب شده است";
constexpr const char* kAvatarInvalidFa = "تصویر انتخاب شده معتبر نیست";
constexpr const char* kNoAccountFa = "حساب کاربری پیدا نشد";
constexpr const char* kOtherDeviceFa = "این حساب متعلق به این دستگاه نیست";

Reply text(std::string body, int status = 200) {
  Reply r;
  r.status = status;
  r.body = std::move(body);
  return r;
}
Reply json(std::string body) {
  Reply r;
  r.body = std::move(body);
  r.json = true;
  return r;
}
Reply bad(const std::string& why) { return text("BadRequest: " + why, 400); }
Reply forbidden() { return text("Forbidden", 403); }
Reply too_many() { return text("TooManyRequests", 429); }
Reply confirmed(Reply r, std::uint64_t ticket) {
  r.ticket = ticket;
  return r;
}

// Lower-case hex, as the stored salts and hashes are written.
std::string to_hex(const unsigned char* bytes, std::size_t n) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(n * 2);
  for (std::size_t i = 0; i < n; ++i) {
    out.push_back(kHex[bytes[i] >> 4]);
    out.push_back(kHex[bytes[i] & 15]);
  }
  return out;
}

std::string random_hex(std::size_t bytes) {
  std::vector<unsigned char> buf(bytes);
  if (RAND_bytes(buf.data(), static_cast<int>(buf.size())) != 1) {
    // OpenSSL's generator failing is not something to limp on with a guessable id.
    std::random_device rd;
    for (auto& b : buf) b = static_cast<unsigned char>(rd());
  }
  return to_hex(buf.data(), buf.size());
}

std::string device_hash(const std::string& salt, const std::string& device) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
  EVP_DigestUpdate(ctx, salt.data(), salt.size());
  EVP_DigestUpdate(ctx, "\n", 1);
  EVP_DigestUpdate(ctx, device.data(), device.size());
  EVP_DigestFinal_ex(ctx, md, &len);
  EVP_MD_CTX_free(ctx);
  return to_hex(md, len);
}

bool device_matches(const AccountRow& a, const std::string& device) {
  const std::string h = device_hash(a.device_salt, device);
  return h.size() == a.device_hash.size() && CRYPTO_memcmp(h.data(), a.device_hash.data(), h.size()) == 0;
}

std::optional<std::int64_t> parse_int(const std::string* s) {
  if (!s || s->empty()) return std::nullopt;
  std::int64_t v = 0;
  const char* b = s->data();
  const char* e = b + s->size();
  auto [p, ec] = std::from_chars(b, e, v);
  if (ec != std::errc() || p != e) return std::nullopt;
  return v;
}

bool valid_board(const std::string& tbl) {
  return tbl.size() <= kMaxBoard && std::all_of(tbl.begin(), tbl.end(), [](char c) { return c >= '0' && c <= '3'; });
}

// The request being handled on this thread, so that a reply that must first wait on the shared store can
// handle it again afterwards. `waited`: what the passes before this one have already waited for (kFetched,
// kTaken); each kind of wait happens once, and the limits count the first pass only.
constexpr int kFetched = 1;
constexpr int kTaken = 2;
constexpr int kRecalled = 4;
constexpr int kCodeRead = 8;
struct Current {
  std::string_view target;
  std::string_view peer;
  int waited = 0;
};
thread_local Current t_current;

Reply unavailable() { return text("StoreUnavailable", 503); }

// A reply that tells a match's result: it waits for the result's commit, and a result the store refused
// (another node had taken the match over) is not told.
Reply on_result(Reply r, std::uint64_t ticket, Outcome result) {
  r.ticket = ticket;
  if (result) {
    r.finish = [result](Reply& out) {
      if (result->load() != kRefused) return;
      out.status = 503;
      out.body = "StoreUnavailable";
      out.json = false;
    };
  }
  return r;
}

std::size_t pick(std::size_t n) {
  thread_local std::mt19937_64 rng{std::random_device{}()};
  return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng);
}

}  // namespace

GameServer::GameServer(Settings settings, std::vector<Level> levels, Storage& storage, const Clock& clock, Log log)
    : settings_(std::move(settings)), levels_(std::move(levels)), storage_(storage), clock_(clock),
      log_(std::move(log)), limiter_(std::chrono::minutes(2)), board_(kLeaderboardRows), shared_(storage.shared()),
      node_(storage.node()) {
  for (std::size_t i = 0; i < levels_.size(); ++i) {
    level_index_.emplace(levels_[i].levelID, i);
    words_.push_back(word_cells(levels_[i].rowCol, levels_[i].tbl));
  }
  for (auto& a : storage_.load_accounts()) {
    next_id_ = std::max(next_id_, a.id + 1);
    std::string key = name_key(a.name);
    if (by_name_.count(key)) {
      // Stored before look-alike letters were folded: still reachable by its exact spelling.
      if (log_) log_("account " + std::to_string(a.id) + " has a look-alike of an older name");
      key = a.name;
    }
    by_name_[key] = a.id;
    board_.load_total(a.id, a.wins);
    accounts_.emplace(a.id, Account{std::move(a), {}, 0, {}});
  }
  transfers_.load(storage_.load_transfers());
  const std::int64_t today = clock_.local_day();
  board_.load_day(today - 1, storage_.load_day_scores(today - 1));
  board_.load_day(today, storage_.load_day_scores(today));

  writes_ = std::make_unique<WriteBehind>(storage_, log_, [this](std::vector<Write>& out) { collect(out); });
  if (!shared_) {
    // Counted once the store has the result; a shared store tells every node, this one too, by notice.
    writes_->on_result([this](const ResultRow& r) { count_result(r); });
    load_matches();
    return;
  }
  // Shared: matches are taken over from the store when they are first asked for here, and what other nodes
  // change comes in as notices.
  renew_lease();
  storage_.listen([this](const std::string& json) { on_notice(json); }, [this] { resync(); });
}

namespace {
std::int64_t steady_ms(Clock::Steady t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}
}  // namespace

void GameServer::renew_lease() {
  const auto sent = clock_.steady();
  // Lapsed (the node was paused, or cut off from the store): another node may have taken any match
  // meanwhile, so each must be taken over again before it is answered for.
  if (steady_ms(sent) >= lease_until_.load()) ++lease_gen_;
  try {
    storage_.renew_lease(settings_.match_lease);
  } catch (const std::exception& e) {
    if (log_) log_(std::string("cannot renew this node's lease: ") + e.what());
    return;
  }
  // Counted from before the renewal went out, so the lease never runs longer here than in the store.
  lease_until_ = steady_ms(sent + settings_.match_lease);
}

bool GameServer::held(const Game& g, Clock::Steady now) const {
  if (!g.owned) return false;
  if (!shared_) return true;
  if (now < g.confirmed + settings_.match_lease) return true;
  return g.lease_gen == lease_gen_.load() && steady_ms(now) < lease_until_.load();
}

void GameServer::count_result(const ResultRow& r) {
  {
    std::unique_lock lock(accounts_mu_);
    if (r.winner) {
      if (auto it = accounts_.find(*r.winner); it != accounts_.end()) ++it->second.row.wins;
    }
    if (auto it = accounts_.find(r.loser); it != accounts_.end()) ++it->second.row.losses;
  }
  if (r.winner) board_.add_win(*r.winner, r.day, r.finished_at);
}

void GameServer::resync() {
  // Whatever was told while the feed was down (accounts, wins of the day) is read again as a whole.
  auto rows = storage_.load_accounts();
  const std::int64_t today = clock_.local_day();
  std::vector<std::pair<std::int64_t, std::vector<DayScore>>> days;
  for (const std::int64_t d : {today - 1, today}) days.emplace_back(d, storage_.load_day_scores(d));
  std::vector<std::pair<std::int64_t, std::int64_t>> totals;
  totals.reserve(rows.size());
  {
    std::unique_lock lock(accounts_mu_);
    for (auto& a : rows) {
      totals.emplace_back(a.id, a.wins);
      learn_account(std::move(a));
    }
  }
  board_.reload(totals, days);
}

GameServer::~GameServer() {
  if (shared_) storage_.listen({});
  writes_.reset();
}

Reply GameServer::resolve(Reply r) {
  while (r.defer) {
    auto d = std::move(r.defer);
    r = d();
  }
  if (r.ticket != 0) {
    if (!writes_->wait(r.ticket)) return unavailable();
    if (r.finish) r.finish(r);
  }
  return r;
}

bool GameServer::flush() { return writes_->drain(); }

void GameServer::when_stored(std::uint64_t ticket, WriteBehind::Done done) {
  writes_->when_stored(ticket, std::move(done));
}

bool GameServer::remembered(const Account& a, const std::string& device) {
  const std::string& v = a.verified_device;
  return !v.empty() && v.size() == device.size() && CRYPTO_memcmp(v.data(), device.data(), v.size()) == 0;
}

bool GameServer::over_player_rate(std::int64_t id) {
  // A request handled again after waiting on the store was counted the first time.
  return !t_current.waited && !limiter_.allow("p" + std::to_string(id), settings_.limits.per_player, clock_.steady());
}

Reply GameServer::handle(std::string_view target, std::string_view peer) { return handle(target, peer, 0); }

bool GameServer::over_address_rate() {
  return !t_current.waited && !t_current.peer.empty() &&
         !limiter_.allow("a" + std::string(t_current.peer), settings_.limits.per_address, clock_.steady());
}

Reply GameServer::handle(std::string_view target, std::string_view peer, int waited) {
  const Current saved = t_current;
  t_current = Current{target, peer, waited};
  struct Restore {
    Current c;
    ~Restore() { t_current = c; }
  } restore{saved};
  auto parsed = parse_target(target);
  if (!parsed.query) return over_address_rate() ? too_many() : bad(parsed.error);
  try {
    return dispatch(*parsed.query, peer);
  } catch (const std::exception& e) {
    if (log_) log_(std::string("request failed: ") + e.what());
    return text("ServerError", 500);
  }
}

Reply GameServer::dispatch(const Query& q, std::string_view peer) {
  // A request with a valid credential counts against its player only, so that the players behind one
  // address (a carrier's NAT) never share a limit; the rest count against the address.
  const std::string& ep = q.endpoint;
  if (ep == "register.php") return registration(q, peer);
  if (ep == "login.php") return login(q);
  if (ep == "transfer.php") return transfer(q);
  const bool is_connect = ep == "connect.php";
  const bool acting = is_connect || ep == "disconnect.php" || ep == "game.php" || ep == "request.php";
  if (!acting && over_address_rate()) return too_many();
  if (ep == "profile.php") return profile(q);
  if (ep == "leaderboard.php") return leaderboard(q);
  if (ep == "testgame.php") return testgame(q);
  if (!acting) return bad("unknown endpoint");
  Reply refused;
  auto me = authenticate(q, refused, is_connect);
  if (!me) return refused;
  // Counted only once the credential holds, so nobody can use up another player's requests.
  if (over_player_rate(me->id)) return too_many();
  if (is_connect) return connect(q, *me);
  if (ep == "disconnect.php") return disconnect(q, *me);
  if (ep == "game.php") return game(q, *me, false);
  return request(q, *me);
}

std::optional<GameServer::PlayerInfo> GameServer::authenticate(const Query& q, Reply& refused,
                                                              bool unknown_is_not_registered) {
  const std::string* user = q.find("username");
  const std::string* device = q.find("deviceid");
  if (!user || !device || device->empty() || device->size() > kMaxDeviceId) {
    refused = over_address_rate() ? too_many() : bad(user ? "deviceid is needed" : "username is needed");
    return std::nullopt;
  }
  const std::string key = name_key(*user);
  {
    std::shared_lock lock(accounts_mu_);
    auto it = by_name_.find(key);
    if (it == by_name_.end() && key != *user) it = by_name_.find(*user);
    if (it == by_name_.end()) {
      lock.unlock();
      if (over_address_rate()) {
        refused = too_many();
      } else if (auto r = fetch_first(*user)) {
        refused = std::move(*r);
      } else {
        refused = unknown_is_not_registered ? text("NotRegistered") : forbidden();
      }
      return std::nullopt;
    }
    const Account& a = accounts_.at(it->second);
    const PlayerInfo info{a.row.id, a.row.name, a.row.avatar};
    const std::string& v = a.verified_device;
    if (v.size() == device->size() && !v.empty() && CRYPTO_memcmp(v.data(), device->data(), v.size()) == 0)
      return info;
    // A wrong identifier counts against the address (a right one never: it may be the first request of a
    // player behind an address that a flood has used up).
    if (!device_matches(a.row, *device)) {
      refused = over_address_rate() ? too_many() : forbidden();
      return std::nullopt;
    }
  }
  // Remembered so that the next poll compares instead of hashing.
  std::unique_lock lock(accounts_mu_);
  auto it = by_name_.find(key);
  if (it == by_name_.end() && key != *user) it = by_name_.find(*user);
  if (it == by_name_.end()) {
    refused = forbidden();
    return std::nullopt;
  }
  Account& a = accounts_.at(it->second);
  a.verified_device = *device;
  return PlayerInfo{a.row.id, a.row.name, a.row.avatar};
}

std::optional<GameServer::PlayerInfo> GameServer::lookup(std::string_view name) {
  const std::string key = name_key(name);
  std::shared_lock lock(accounts_mu_);
  auto it = by_name_.find(key);
  if (it == by_name_.end() && key != name) it = by_name_.find(std::string(name));
  if (it == by_name_.end()) return std::nullopt;
  const AccountRow& a = accounts_.at(it->second).row;
  return PlayerInfo{a.id, a.name, a.avatar};
}

std::optional<Reply> GameServer::fetch_first(std::string_view name) {
  if (!shared_ || (t_current.waited & kFetched)) return std::nullopt;
  {
    const std::string key = name_key(name);
    std::shared_lock lock(accounts_mu_);
    if (by_name_.count(key) || by_name_.count(std::string(name))) return std::nullopt;
  }
  Reply r;
  r.defer = [this, name = std::string(name), target = std::string(t_current.target),
             peer = std::string(t_current.peer), waited = t_current.waited]() -> Reply {
    try {
      if (auto row = storage_.load_account(name)) {
        std::unique_lock lock(accounts_mu_);
        learn_account(std::move(*row));
      }
    } catch (const std::exception& e) {
      if (log_) log_(std::string("cannot read an account from the store: ") + e.what());
      return unavailable();
    }
    return handle(target, peer, waited | kFetched);
  };
  return r;
}

std::optional<Reply> GameServer::take_first(const std::string& game_id) {
  if (!shared_ || (t_current.waited & kTaken)) return std::nullopt;
  Reply r;
  r.defer = [this, game_id, target = std::string(t_current.target), peer = std::string(t_current.peer),
             waited = t_current.waited]() -> Reply {
    try {
      take_over(game_id);
    } catch (const std::exception& e) {
      if (log_) log_(std::string("cannot take a match over from the store: ") + e.what());
      return unavailable();
    }
    return handle(target, peer, waited | kTaken);
  };
  return r;
}

void GameServer::take_over(const std::string& game_id) {
  Shard& s = shard_for(game_id);
  std::lock_guard take(take_mu_[static_cast<std::size_t>(&s - shards_.data())]);
  const auto asked = clock_.steady();
  const std::uint64_t gen = lease_gen_.load();
  {
    std::lock_guard lock(s.mu);
    auto it = s.games.find(game_id);
    if (it != s.games.end() && held(it->second, asked)) return;  // another request took it meanwhile
  }
  auto m = storage_.take_match(game_id);
  std::optional<Game> g = m ? game_of(*m) : std::nullopt;
  std::lock_guard lock(s.mu);
  if (!g) {
    if (m && log_) log_("match " + game_id.substr(0, 8) + "... names a level or player this node does not know");
    s.games.erase(game_id);
    return;
  }
  const auto now = g->last;
  s.deadlines.emplace(now + (g->state == GameState::Running ? settings_.idle_game : settings_.keep_finished), g->id);
  g->confirmed = asked;
  g->lease_gen = gen;
  Game& kept = s.games[game_id] = std::move(*g);
  if (m->leave >= 0 && m->leave <= 1 && kept.state == GameState::Running)
    decide(s, kept, 1 - m->leave, m->leave, true);
}

std::optional<GameServer::Game> GameServer::game_of(const MatchRow& m) {
  auto level = level_index_.find(m.level_id);
  if (level == level_index_.end()) return std::nullopt;
  std::optional<PlayerInfo> players[2];
  for (int i = 0; i < 2; ++i) {
    const std::int64_t id = m.players[static_cast<std::size_t>(i)];
    {
      std::shared_lock alock(accounts_mu_);
      auto it = accounts_.find(id);
      if (it != accounts_.end()) players[i] = PlayerInfo{it->second.row.id, it->second.row.name, it->second.row.avatar};
    }
    if (players[i]) continue;
    // Signed up on another node a moment ago: its notice has not come yet.
    if (auto row = storage_.load_account(id)) {
      players[i] = PlayerInfo{row->id, row->name, row->avatar};
      std::unique_lock alock(accounts_mu_);
      learn_account(std::move(*row));
    }
    if (!players[i]) return std::nullopt;
  }
  const auto now = clock_.steady();
  Game g;
  g.id = m.game_id;
  g.level = level->second;
  g.players = {*players[0], *players[1]};
  g.tbl = m.tbl;
  g.inbox = m.inbox;
  g.reported = m.reported;
  g.state = m.state;
  g.winner = m.winner;
  g.left = m.left;
  g.epoch = m.epoch;
  // As after a restart: the time the match spent changing hands counts for nobody.
  g.last = now;
  g.last_report = {now, now};
  g.began = {now, now};  // words found before count for nothing: the pace starts afresh
  return g;
}

std::optional<Reply> GameServer::recall_first(const PlayerInfo& me) {
  if (!shared_ || (t_current.waited & kRecalled) || presence_.count(me.id)) return std::nullopt;
  Reply r;
  r.defer = [this, me, target = std::string(t_current.target), peer = std::string(t_current.peer),
             waited = t_current.waited]() -> Reply {
    try {
      auto m = storage_.owed_match(me.id);
      std::optional<Game> g = m ? game_of(*m) : std::nullopt;
      if (g) {
        g->owned = false;  // a shadow: its owner, if any, is wherever its id is routed
        const std::string id = g->id;
        std::lock_guard lock(lobby_mu_);
        Presence& p = presence(me);
        Shard& s = shard_for(id);
        {
          std::lock_guard glock(s.mu);
          if (!s.games.count(id)) {
            s.deadlines.emplace(g->last + settings_.idle_game, id);
            s.games.emplace(id, std::move(*g));
          }
        }
        p.owed_game = id;
        p.running_game = id;
      }
    } catch (const std::exception& e) {
      if (log_) log_(std::string("cannot read a pairing from the store: ") + e.what());
      return unavailable();
    }
    return handle(target, peer, waited | kRecalled);
  };
  return r;
}

void GameServer::learn_account(AccountRow row) {
  auto it = accounts_.find(row.id);
  if (it == accounts_.end()) {
    std::string key = name_key(row.name);
    if (auto taken = by_name_.find(key); taken != by_name_.end() && taken->second != row.id) key = row.name;
    by_name_[key] = row.id;
    board_.load_total(row.id, row.wins);
    const std::int64_t id = row.id;
    accounts_.emplace(id, Account{std::move(row), {}, 0, {}});
    return;
  }
  Account& a = it->second;
  if (a.row.name != row.name) {
    for (const std::string& k : {name_key(a.row.name), a.row.name}) {
      if (auto mine = by_name_.find(k); mine != by_name_.end() && mine->second == a.row.id) by_name_.erase(mine);
    }
    by_name_[name_key(row.name)] = row.id;
    board_.touch();
  } else if (a.row.avatar != row.avatar) {
    board_.touch();
  }
  if (a.row.device_hash != row.device_hash) a.verified_device.clear();
  a.row = std::move(row);
}

void GameServer::forget_account(std::int64_t id, const std::string& key) {
  std::unique_lock lock(accounts_mu_);
  if (auto it = by_name_.find(key); it != by_name_.end() && it->second == id) by_name_.erase(it);
  accounts_.erase(id);
}

std::int64_t GameServer::new_account_id() {
  std::lock_guard lock(id_mu_);
  if (shared_ && next_id_ >= id_block_end_) {
    next_id_ = storage_.reserve_ids();
    id_block_end_ = next_id_ + Storage::kIdBlock;
  }
  return next_id_++;
}

void GameServer::on_notice(const std::string& text) {
  try {
    const auto j = nlohmann::json::parse(text);
    if (!j.is_object()) throw std::invalid_argument("not a JSON object");
    const std::string kind = j.at("k").get<std::string>();
    // No node name: a change made in the database by hand, not by a node.
    const auto n = j.find("n");
    const bool mine = n != j.end() && n->is_string() && n->get_ref<const std::string&>() == node_;
    if (kind == "a" && j.contains("row")) {
      // Also this node's own changes: the row carries counts that other nodes added in place.
      const auto& r = j["row"];
      AccountRow a;
      a.id = r.at("id").get<std::int64_t>();
      a.name = r.at("name").get<std::string>();
      a.avatar = r.at("avatar").get<std::int64_t>();
      a.device_salt = r.at("device_salt").get<std::string>();
      a.device_hash = r.at("device_hash").get<std::string>();
      a.coins = r.at("coins").get<std::int64_t>();
      a.max_level = r.at("max_level").get<std::int64_t>();
      a.wins = r.at("wins").get<std::int64_t>();
      a.losses = r.at("losses").get<std::int64_t>();
      a.last_gift_day = r.at("last_gift_day").get<std::int64_t>();
      a.created_at = r.at("created_at").get<std::int64_t>();
      const std::int64_t id = a.id, wins = a.wins;
      {
        std::unique_lock lock(accounts_mu_);
        learn_account(std::move(a));
      }
      board_.raise(id, std::nullopt, wins, id);
    } else if (kind == "w") {
      // This node's own wins too: the store counted the day's score, so the board holds settled results only.
      board_.raise(j.at("winner").get<std::int64_t>(), j.at("day").get<std::int64_t>(), j.at("wins").get<std::int64_t>(),
                   j.at("first").get<std::int64_t>());
    } else if (kind == "m" && !mine) {
      on_match_notice(j.at("id").get<std::string>(), j.at("epoch").get<std::int64_t>(), j.at("owner").get<std::string>(),
                      {j.at("r0").get<bool>(), j.at("r1").get<bool>()}, j.at("state").get<int>(),
                      j.at("winner").get<int>(), j.at("left").get<int>(), j.at("leave").get<int>());
    } else if (kind == "g" && !mine) {
      // Called off by the node whose player walked away before beginning.
      const std::string id = j.at("id").get<std::string>();
      Shard& s = shard_for(id);
      std::lock_guard lock(s.mu);
      s.games.erase(id);
    }
  } catch (const std::exception& e) {
    if (log_) log_(std::string("a notice from the store could not be read: ") + e.what());
  }
}

void GameServer::on_match_notice(const std::string& game_id, std::int64_t epoch, const std::string& owner,
                                 std::array<bool, 2> reported, int state, int winner, int left, int leave) {
  Shard& s = shard_for(game_id);
  std::lock_guard lock(s.mu);
  auto it = s.games.find(game_id);
  if (it == s.games.end()) return;
  Game& g = it->second;
  if (owner != node_ && (!g.owned || epoch > g.epoch)) {
    // Taken over: from now on a shadow that match-making reads.
    g.owned = false;
    g.epoch = epoch;
  }
  if (!g.owned) {
    const auto now = clock_.steady();
    for (std::size_t i = 0; i < 2; ++i) {
      if (reported[i] && !g.reported[i]) g.last_report[i] = now;
    }
    g.reported = reported;
    if (state >= 0 && state <= 2) g.state = static_cast<GameState>(state);
    g.winner = winner;
    g.left = left;
    g.last = now;
    return;
  }
  if (epoch == g.epoch && leave >= 0 && leave <= 1 && g.state == GameState::Running) decide(s, g, 1 - leave, leave, true);
}

GameServer::Shard& GameServer::shard_for(std::string_view game_id) {
  return shards_[std::hash<std::string_view>{}(game_id) % shards_.size()];
}

bool GameServer::live(const Presence& p, Clock::Steady now) const { return now - p.last <= settings_.poll_timeout; }

GameServer::Presence& GameServer::presence(const PlayerInfo& me) {
  auto [it, fresh] = presence_.try_emplace(me.id);
  it->second.info = me;
  if (fresh) presence_deadlines_.emplace(clock_.steady() + settings_.forget, me.id);
  return it->second;
}

MatchRow GameServer::row_of(const Game& g) const {
  MatchRow m;
  m.game_id = g.id;
  m.level_id = levels_[g.level].levelID;
  m.players = {g.players[0].id, g.players[1].id};
  m.tbl = g.tbl;
  m.inbox = g.inbox;
  m.reported = g.reported;
  m.state = g.state;
  m.winner = g.winner;
  m.left = g.left;
  m.updated_at = clock_.unix_seconds();
  m.epoch = g.epoch;
  return m;
}

void GameServer::mark(Shard& s, Game& g) {
  if (g.dirty) return;
  g.dirty = true;
  s.dirty.push_back(g.id);
  writes_->poke();
}

void GameServer::collect(std::vector<Write>& out) {
  for (auto& s : shards_) {
    std::lock_guard lock(s.mu);
    for (const std::string& id : s.dirty) {
      auto it = s.games.find(id);
      if (it == s.games.end() || !it->second.dirty || !it->second.owned) continue;
      it->second.dirty = false;
      // A decided match was written with its result, which a reply is waiting for.
      if (it->second.state != GameState::Won) out.emplace_back(row_of(it->second));
    }
    s.dirty.clear();
  }
}

void GameServer::put_game(Game g) {
  const auto deadline = g.last + (g.state == GameState::Running ? settings_.idle_game : settings_.keep_finished);
  Shard& s = shard_for(g.id);
  std::lock_guard lock(s.mu);
  s.deadlines.emplace(deadline, g.id);
  std::string id = g.id;
  s.games.emplace(std::move(id), std::move(g));
}

void GameServer::decide(Shard&, Game& g, int winner, int loser, bool left) {
  g.state = GameState::Won;
  g.winner = winner;
  if (left) g.left = loser;
  g.last = clock_.steady();
  const std::int64_t winner_id = g.players[static_cast<std::size_t>(winner)].id;
  const std::int64_t loser_id = g.players[static_cast<std::size_t>(loser)].id;
  // The store counts in place with the result; memory and the board follow once it has taken it, so a
  // result it refuses (another node owns the match) is never shown.
  ResultRow r;
  r.game_id = g.id;
  r.winner = winner_id;
  r.loser = loser_id;
  r.day = clock_.local_day();
  r.finished_at = clock_.unix_seconds();
  r.outcome = g.result = make_outcome();
  std::vector<Write> rows;
  rows.emplace_back(r);
  rows.emplace_back(row_of(g));
  // Pushed under the match's lock: a later request that tells the result waits for this ticket.
  g.ticket = writes_->push(std::move(rows));
}

std::optional<std::string> GameServer::take_board(Game& g, std::size_t side, const std::string& tbl,
                                                  Clock::Steady now) {
  const std::string& full = levels_[g.level].full_board;
  // A board that shows nothing found claims nothing: shown to the opponent as it came.
  if (tbl.find('2') == std::string::npos && g.tbl[side].find('2') == std::string::npos) {
    g.tbl[side] = tbl;
    return std::nullopt;
  }
  if (tbl.size() != full.size()) return "a board of another shape";
  std::string known = g.tbl[side];
  if (known.size() != full.size()) {
    known = full;
    std::replace(known.begin(), known.end(), '2', '1');
  }
  // A report that shows less than one before came late (replies overtake each other): nothing is lost.
  std::string board = known;
  std::vector<bool> fresh(full.size(), false);
  int left = 0;
  for (std::size_t k = 0; k < full.size(); ++k) {
    if (full[k] == '2' ? tbl[k] != '1' && tbl[k] != '2' : tbl[k] != full[k]) return "a board of another shape";
    if (tbl[k] == '2' && known[k] != '2') {
      board[k] = '2';
      fresh[k] = true;
      ++left;
    }
  }
  // The fewest whole words that explain the new cells (greedy: a level has a few dozen at most); what no
  // word explains was hinted.
  int words = 0;
  const auto& cells_of = words_[g.level];
  while (left > 0) {
    std::size_t best = cells_of.size();
    int best_new = 0;
    for (std::size_t i = 0; i < cells_of.size(); ++i) {
      int n = 0;
      bool whole = true;
      for (std::uint8_t k : cells_of[i]) {
        whole = whole && board[k] == '2';
        n += fresh[k] ? 1 : 0;
      }
      if (whole && n > best_new) {
        best = i;
        best_new = n;
      }
    }
    if (best == cells_of.size()) break;
    for (std::uint8_t k : cells_of[best]) fresh[k] = false;
    left -= best_new;
    ++words;
  }
  if (left > settings_.match_hints - g.hints[side]) return "cells found without a whole word";
  if (settings_.word_floor.count() > 0 && (g.words[side] + words) * settings_.word_floor > now - g.began[side])
    return std::to_string(g.words[side] + words) + " words " +
           std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(now - g.began[side]).count()) +
           " ms after the first report, faster than a person traces";
  g.words[side] += words;
  g.hints[side] += left;
  g.tbl[side] = std::move(board);
  return std::nullopt;
}

std::string GameServer::create_game(const PlayerInfo& a, const PlayerInfo& b) {
  const auto now = clock_.steady();
  Game g;
  g.id = random_hex(16);
  g.confirmed = now;
  g.lease_gen = lease_gen_.load();
  g.level = pick(levels_.size());
  g.players = {a, b};
  g.last = now;
  g.last_report = {now, now};
  for (int i = 0; i < 2; ++i) {
    Presence& p = presence(g.players[static_cast<std::size_t>(i)]);
    // One running match per player: starting another one leaves the last.
    if (!p.running_game.empty()) {
      Shard& s = shard_for(p.running_game);
      std::lock_guard lock(s.mu);
      auto it = s.games.find(p.running_game);
      if (it != s.games.end() && it->second.state == GameState::Running) {
        const int me = it->second.players[0].id == p.info.id ? 0 : 1;
        if (it->second.owned) {
          decide(s, it->second, 1 - me, me, true);
        } else {
          writes_->push(MatchLeave{p.running_game, me});  // its owner decides it
        }
      }
    }
    p.running_game = g.id;
  }
  {
    constexpr std::size_t kOpponents = 8;
    std::unique_lock lock(accounts_mu_);
    for (std::size_t i = 0; i < 2; ++i) {
      auto it = accounts_.find(g.players[i].id);
      if (it == accounts_.end()) continue;
      auto& o = it->second.opponents;
      o.erase(std::remove(o.begin(), o.end(), g.players[1 - i].id), o.end());
      o.push_back(g.players[1 - i].id);
      if (o.size() > kOpponents) o.erase(o.begin());
    }
  }
  MatchRow first = row_of(g);
  first.fresh = true;
  g.ticket = writes_->push(std::move(first));  // the record that starts it is a promise
  std::string id = g.id;
  put_game(std::move(g));
  return id;
}

std::string GameServer::game_record(const Game& g, int me, std::string_view type) const {
  const Level& l = levels_[g.level];
  const PlayerInfo& other = g.players[static_cast<std::size_t>(1 - me)];
  w::JsonResponse r;
  r.type = type;
  r.gameID = g.id;
  r.levelID = l.levelID;
  r.hardnes = l.hardnes;
  r.characters = l.characters;
  r.tbl = l.tbl;
  r.otherWords = l.otherWords;
  r.rowCol = l.rowCol;
  r.otherUsername = other.name;
  r.otherProfile = std::to_string(other.avatar);
  return w::dump_record(r);
}

GameServer::Owed GameServer::owed(Presence& p) {
  if (p.owed_game.empty()) return {};
  Shard& s = shard_for(p.owed_game);
  std::lock_guard lock(s.mu);
  auto it = s.games.find(p.owed_game);
  if (it != s.games.end() && it->second.state == GameState::Running) {
    Game& g = it->second;
    const auto me = static_cast<std::size_t>(g.players[0].id == p.info.id ? 0 : 1);
    if (!g.reported[me]) {
      g.told[me] = true;
      return Owed{game_record(g, static_cast<int>(me), w::kShowGame), g.ticket, false};
    }
    if (clock_.steady() - g.last_report[me] < settings_.busy_window) return Owed{{}, 0, true};
  }
  p.owed_game.clear();
  return {};
}

Reply GameServer::join_queue(Presence& p) {
  const auto now = clock_.steady();
  const bool was_live = live(p, now);
  p.last = now;
  Owed o = owed(p);
  if (!o.record.empty()) return confirmed(json(std::move(o.record)), o.ticket);
  if (o.busy || (p.queued && was_live)) return text(std::string(w::kWaitForConnect));
  if (levels_.empty()) return text("NoLevels", 503);
  while (!queue_.empty()) {
    auto [id, seq] = queue_.front();
    queue_.pop_front();
    auto it = presence_.find(id);
    if (it == presence_.end() || id == p.info.id) continue;
    Presence& other = it->second;
    if (!other.queued || other.seq != seq) continue;
    other.queued = false;
    if (!live(other, now)) continue;
    p.queued = false;
    const PlayerInfo them = other.info;
    const std::string gid = create_game(them, p.info);
    presence_[them.id].owed_game = gid;
    p.owed_game = gid;
    o = owed(p);
    return confirmed(json(std::move(o.record)), o.ticket);
  }
  p.queued = true;
  p.seq = ++seq_;
  queue_.emplace_back(p.info.id, p.seq);
  return text(std::string(w::kWaitForConnect));
}

void GameServer::drop_invite(std::string id) {
  auto it = invites_.find(id);
  if (it == invites_.end()) return;
  const Invite& i = it->second;
  if (auto b = invite_by_inviter_.find(i.from.id); b != invite_by_inviter_.end() && b->second == id)
    invite_by_inviter_.erase(b);
  if (auto t = invites_to_.find(i.to.id); t != invites_to_.end()) {
    auto& v = t->second;
    v.erase(std::remove(v.begin(), v.end(), id), v.end());
    if (v.empty()) invites_to_.erase(t);
  }
  invites_.erase(it);
}

bool GameServer::played(std::int64_t a, std::int64_t b) {
  std::shared_lock lock(accounts_mu_);
  auto it = accounts_.find(a);
  if (it == accounts_.end()) return false;
  const auto& o = it->second.opponents;
  return std::find(o.begin(), o.end(), b) != o.end();
}

void GameServer::withdraw_invites_of(std::int64_t id) {
  auto it = invite_by_inviter_.find(id);
  if (it == invite_by_inviter_.end()) return;
  auto inv = invites_.find(it->second);
  if (inv != invites_.end() && inv->second.state == InviteState::Pending) drop_invite(it->second);
}

Reply GameServer::connect(const Query& q, const PlayerInfo& me) {
  const std::string* type = q.find("type");
  if (!type) return bad("type is needed");
  if (*type != w::kFirstRequest && *type != w::kWaitForConnect && *type != w::kConnectToFriend)
    return bad("unknown type");

  if (*type == w::kConnectToFriend) {
    const std::string* other_name = q.find("otherusername");
    if (!other_name) return bad("otherusername is needed");
    auto other = lookup(*other_name);
    if (!other) {
      if (auto r = fetch_first(*other_name)) return std::move(*r);
    }
    if (!other || other->id == me.id) return text(std::string(w::kCantFindUser));
    const auto now = clock_.steady();
    std::lock_guard lock(lobby_mu_);
    if (auto r = recall_first(me)) return std::move(*r);
    Presence& p = presence(me);
    p.last = now;
    p.queued = false;
    Owed o = owed(p);
    if (!o.record.empty()) return confirmed(json(std::move(o.record)), o.ticket);
    if (o.busy) return text(std::string(w::kWaitForAccept));

    if (auto mine = invite_by_inviter_.find(me.id); mine != invite_by_inviter_.end()) {
      const std::string mine_id = mine->second;
      auto inv = invites_.find(mine_id);
      if (inv != invites_.end() && inv->second.to.id == other->id) {
        Invite& i = inv->second;
        if (i.state == InviteState::Pending && now - i.last_poll <= settings_.poll_timeout) {
          auto them = presence_.find(other->id);
          const auto asked = std::max(i.created, them == presence_.end() ? i.created : them->second.last_show_request);
          if (now - asked > settings_.invitee_timeout) {
            drop_invite(mine_id);  // the invited player is not looking for invitations
            return text(std::string(w::kCantFindUser));
          }
          i.last_poll = now;
          return text(std::string(w::kWaitForAccept));
        }
        if (i.state == InviteState::Rejected) {
          drop_invite(mine_id);  // told once; the next invitation starts afresh
          return text(std::string(w::kRejected));
        }
      }
      drop_invite(mine_id);
    }

    // Both pressed rematch: the other side's invitation to us is answered by ours.
    if (auto theirs = invite_by_inviter_.find(other->id); theirs != invite_by_inviter_.end()) {
      auto inv = invites_.find(theirs->second);
      if (inv != invites_.end() && inv->second.to.id == me.id && inv->second.state == InviteState::Pending &&
          now - inv->second.last_poll <= settings_.poll_timeout) {
        if (levels_.empty()) return text("NoLevels", 503);
        const std::string gid = create_game(inv->second.from, me);
        inv->second.state = InviteState::Accepted;
        inv->second.game_id = gid;
        presence(*other).owed_game = gid;
        p.owed_game = gid;
        o = owed(p);
        return confirmed(json(std::move(o.record)), o.ticket);
      }
    }

    auto& in = invites_to_[other->id];
    in.erase(std::remove_if(in.begin(), in.end(),
                            [&](const std::string& id) {
                              auto it = invites_.find(id);
                              return it == invites_.end() || it->second.state != InviteState::Pending;
                            }),
             in.end());
    if (in.size() >= settings_.max_invites_in) {
      // The newest are kept: the oldest gives way, but a recent opponent's only to another one, so that a
      // few accounts inviting without end cannot keep a player's friends out.
      const bool friendly = played(other->id, me.id);
      std::string lapsing;
      for (const std::string& id : in) {
        if (!played(other->id, invites_.at(id).from.id)) {
          lapsing = id;
          break;
        }
      }
      if (lapsing.empty() && friendly && !in.empty()) lapsing = in.front();
      if (lapsing.empty()) return text(std::string(w::kCantFindUser));
      drop_invite(lapsing);
    }
    auto& pending = invites_to_[other->id];
    Invite inv;
    inv.id = random_hex(16);
    inv.from = me;
    inv.to = *other;
    inv.created = now;
    inv.last_poll = now;
    const std::string id = inv.id;
    invites_.emplace(id, std::move(inv));
    invite_by_inviter_[me.id] = id;
    pending.push_back(id);
    invite_deadlines_.emplace(now + settings_.forget, id);
    return text(std::string(w::kWaitForAccept));
  }

  std::lock_guard lock(lobby_mu_);
  if (auto r = recall_first(me)) return std::move(*r);
  Presence& p = presence(me);
  if (*type == w::kFirstRequest) withdraw_invites_of(me.id);
  return join_queue(p);
}

Reply GameServer::disconnect(const Query& q, const PlayerInfo& me) {
  const std::string* type = q.find("type");
  if (!type) return bad("type is needed");
  if (*type == w::kCancelGame) return game(q, me, true);
  if (*type != w::kCancelRequest) return bad("unknown type");
  std::lock_guard lock(lobby_mu_);
  withdraw_invites_of(me.id);
  auto it = presence_.find(me.id);
  if (it == presence_.end()) return text(std::string(w::kDisconnected));
  Presence& p = it->second;
  p.queued = false;
  // A match found but begun by nobody, its record not yet with both, is called off and forgotten at once;
  // the other side's next request hears "Canceled", as for any match the server does not know. Once both
  // have the record (and have paid for it) or either has reported, walking away is leaving it.
  Reply r = text(std::string(w::kDisconnected));
  if (!p.owed_game.empty()) {
    const std::string id = p.owed_game;
    p.owed_game.clear();
    Shard& s = shard_for(id);
    std::lock_guard glock(s.mu);
    auto found = s.games.find(id);
    if (found != s.games.end() && found->second.state == GameState::Running) {
      Game& g = found->second;
      const int mine = g.players[0].id == me.id ? 0 : 1;
      const auto mi = static_cast<std::size_t>(mine);
      if (g.reported[mi]) return r;
      if (!g.reported[0] && !g.reported[1] && !(g.told[0] && g.told[1])) {
        // Called off wherever it is now: another node may have taken it over for the other player.
        s.games.erase(found);
        writes_->push(MatchGone{id, 0});
      } else if (g.owned) {
        decide(s, g, 1 - mine, mine, true);
        return on_result(std::move(r), g.ticket, g.result);
      } else {
        writes_->push(MatchLeave{id, mine});  // its owner decides it
      }
    }
  }
  return r;
}

// Reports and claims come to game.php, leaving to disconnect.php.
Reply GameServer::game(const Query& q, const PlayerInfo& me, bool leaving) {
  const std::string* type = q.find("type");
  const std::string* gid = q.find("gameid");
  if (!type || !gid) return bad("gameid and type are needed");
  const bool show = !leaving && *type == w::kShowGame;
  const bool win = !leaving && *type == w::kWin;
  const bool cancel = leaving && *type == w::kCancelGame;
  if (!show && !win && !cancel) return bad("unknown type");
  const std::string* tbl = q.find("tbl");
  const std::string* msg = q.find("msg");
  if (show || win) {
    if (!tbl) return bad("tbl is needed");
    if (!valid_board(*tbl)) return bad("tbl is not a board");
  }
  if (show && msg && utf16_length(*msg) > kMaxMessageUnits) return bad("message too long");

  Shard& s = shard_for(*gid);
  std::lock_guard lock(s.mu);
  auto it = s.games.find(*gid);
  if (it == s.games.end() || !held(it->second, clock_.steady())) {
    // Shared store: the match may be running on a node that is gone, or have been taken from this one, or
    // this node's lease lapsed since it last knew.
    if (auto r = take_first(*gid)) return std::move(*r);
    // An unknown match (dropped, or called off) ends the client's match screen.
    return text(std::string(w::kCanceled));
  }
  Game& g = it->second;
  const int me_idx = g.players[0].id == me.id ? 0 : g.players[1].id == me.id ? 1 : -1;
  if (me_idx < 0) return forbidden();
  const auto mi = static_cast<std::size_t>(me_idx);
  const auto oi = 1 - mi;
  const int other_idx = 1 - me_idx;
  // Leaving a finished match only takes the leaver home; the one who left hears nothing else.
  if (g.state == GameState::Canceled || g.left == me_idx || (cancel && g.state == GameState::Won))
    return text(std::string(w::kCanceled));
  if (g.state == GameState::Won) return on_result(text(std::string(g.winner == me_idx ? w::kYouWin : w::kYouLose)), g.ticket, g.result);
  const auto now = clock_.steady();
  if (cancel) {
    decide(s, g, other_idx, me_idx, true);  // the one who stays wins
    return on_result(text(std::string(w::kCanceled)), g.ticket, g.result);
  }
  auto refuse = [&](const std::string& why) {
    ++refused_plays_;
    if (log_) log_("refused " + std::string(win ? "a win claim" : "a report") + " of " + me.name + " on match " +
                   g.id.substr(0, 8) + "...: " + why);
    return forbidden();
  };
  if (win) {
    // Only the reports' own board, filled word by word at a person's pace, wins; the claim may carry the
    // last words. Anything else changes nothing.
    if (!g.reported[mi]) return refuse("no report before the claim");
    if (auto why = take_board(g, mi, *tbl, now)) return refuse(*why);
    if (g.tbl[mi] != levels_[g.level].full_board) return refuse("the board is not full");
    decide(s, g, me_idx, other_idx, false);
    return on_result(text(std::string(w::kYouWin)), g.ticket, g.result);
  }
  if (!g.reported[mi]) g.began[mi] = now;
  const std::string board_before = g.tbl[mi];
  if (auto why = take_board(g, mi, *tbl, now)) return refuse(*why);
  g.last = now;
  const bool first_report = !g.reported[mi];
  // Only what a failover must keep is written behind: a board with a word more, a message sent or
  // delivered; and now and then the rest, so the row's time says the match is alive. A poll that
  // changes none of it writes nothing.
  bool keep = g.tbl[mi] != board_before || !g.inbox[mi].empty() || now - g.written >= kRewriteRunning;
  g.reported[mi] = true;
  g.last_report[mi] = now;
  if (msg && !msg->empty()) {
    std::string clean = clean_chat(*msg);
    keep = keep || !clean.empty();
    if (!clean.empty()) g.inbox[oi] = std::move(clean);
  }
  // The other side went quiet while this one kept reporting.
  if (now - g.last_report[oi] > settings_.silent_timeout) {
    decide(s, g, me_idx, other_idx, false);
    return on_result(text(std::string(w::kYouWin)), g.ticket, g.result);
  }
  w::JsonResponse r;
  r.type = w::kShowGame;
  r.gameID = g.id;
  r.otherUsername = g.players[oi].name;
  r.otherProfile = std::to_string(g.players[oi].avatar);
  r.otherTbl = g.tbl[oi];
  r.otherMsg = std::move(g.inbox[mi]);  // each message goes out once
  g.inbox[mi].clear();
  if (first_report) {
    // Stored before it is answered: a win claim needs it, so it must not be lost with a node or a crash.
    g.dirty = false;
    g.written = now;
    return confirmed(json(w::dump_record(r)), writes_->push(row_of(g)));
  }
  if (keep) {
    g.written = now;
    mark(s, g);
  }
  return json(w::dump_record(r));
}

Reply GameServer::request(const Query& q, const PlayerInfo& me) {
  const std::string* type = q.find("type");
  if (!type) return bad("type is needed");
  const bool show = *type == w::kShowRequest;
  const bool accept = *type == w::kAcceptRequest;
  const bool reject = *type == w::kRejectRequest;
  if (!show && !accept && !reject) return bad("unknown type");
  const std::string* rid = q.find("requestid");
  if (!show && !rid) return bad("requestid is needed");
  const auto now = clock_.steady();

  std::lock_guard lock(lobby_mu_);
  if (show) {
    presence(me).last_show_request = now;
    auto to = invites_to_.find(me.id);
    if (to != invites_to_.end()) {
      // A recent opponent's invitation first, then the oldest.
      std::vector<std::string> order;
      for (const std::string& id : to->second) {
        auto it = invites_.find(id);
        if (it != invites_.end() && played(me.id, it->second.from.id)) order.push_back(id);
      }
      for (const std::string& id : to->second) {
        if (std::find(order.begin(), order.end(), id) == order.end()) order.push_back(id);
      }
      for (const std::string& id : order) {
        auto it = invites_.find(id);
        if (it == invites_.end()) continue;
        const Invite& i = it->second;
        if (i.state != InviteState::Pending || now - i.last_poll > settings_.poll_timeout) continue;
        w::JsonRequestResponse r;
        r.type = w::kGameRequest;
        r.requestID = i.id;
        r.otherUsername = i.from.name;
        r.otherAvatar = std::to_string(i.from.avatar);
        return json(w::dump_record(r));
      }
    }
    return text(std::string(w::kWaitForRequest));
  }

  auto it = invites_.find(*rid);
  if (it == invites_.end()) return text(std::string(reject ? w::kRejected : w::kCanceled));
  Invite& i = it->second;
  if (i.to.id != me.id) return forbidden();
  if (i.state == InviteState::Pending && now - i.last_poll > settings_.poll_timeout) {
    // The inviter has given up waiting: nothing to accept, nothing to turn down.
    const bool was_reject = reject;
    drop_invite(*rid);
    return text(std::string(was_reject ? w::kRejected : w::kCanceled));
  }
  if (i.state == InviteState::Pending && reject) {
    i.state = InviteState::Rejected;
    return text(std::string(w::kRejected));
  }
  if (i.state == InviteState::Rejected) return text(std::string(w::kRejected));
  if (i.state == InviteState::Pending) {
    if (levels_.empty()) return text("NoLevels", 503);
    const PlayerInfo from = i.from;
    i.game_id = create_game(from, i.to);
    i.state = InviteState::Accepted;
    presence(from).owed_game = i.game_id;
  }
  // Accepted, also when pressed again or answered with a reject afterwards: both are in the match.
  Shard& s = shard_for(i.game_id);
  std::lock_guard glock(s.mu);
  auto g = s.games.find(i.game_id);
  if (g == s.games.end() || g->second.state == GameState::Canceled) return text(std::string(w::kCanceled));
  g->second.told[1] = true;
  return confirmed(json(game_record(g->second, 1, w::kShowAcceptedGame)), g->second.ticket);
}

Reply GameServer::profile(const Query& q) {
  const std::string* user = q.find("username");
  if (!user) return bad("username is needed");
  auto me = lookup(*user);
  if (!me) return fetch_first(*user).value_or(text("UnknownUser"));
  std::shared_lock lock(accounts_mu_);
  const AccountRow& a = accounts_.at(me->id).row;
  w::JsonProfileResponse r;
  r.type = w::kProfile;
  r.maxLevel = a.max_level;
  r.winGames = a.wins;
  r.loseGames = a.losses;
  return json(w::dump_record(r));
}

Reply GameServer::registration(const Query& q, std::string_view peer) {
  const std::string* type = q.find("type");
  const std::string* user = q.find("username");
  const std::string* device = q.find("deviceid");
  if (!type || !user || (*type != w::kRegister && *type != w::kUpdate) || !device || device->empty() ||
      device->size() > kMaxDeviceId) {
    if (over_address_rate()) return too_many();
    if (!type || !user) return bad("type and username are needed");
    if (*type != w::kRegister && *type != w::kUpdate) return bad("unknown type");
    return bad("deviceid is needed");
  }

  if (*type == w::kRegister) {
    if (over_address_rate()) return too_many();
    if (!t_current.waited && !peer.empty() &&
        !limiter_.allow("s" + std::string(peer), settings_.limits.signups, clock_.steady()))
      return too_many();
    if (!valid_user_name(*user)) return text("InvalidName");
    if (auto r = fetch_first(*user)) return std::move(*r);
    const std::string key = name_key(*user);
    const std::int64_t id = new_account_id();
    std::unique_lock lock(accounts_mu_);
    auto it = by_name_.find(key);
    if (it == by_name_.end() && key != *user) it = by_name_.find(*user);
    if (it != by_name_.end()) {
      // The same name from the same device again: the first reply was lost, so confirm without a gift, once
      // the account is surely stored.
      const Account& a = accounts_.at(it->second);
      if (a.row.name == *user && device_matches(a.row, *device))
        return confirmed(text(std::string(w::kRegisterSuccess) + "|0"), a.ticket);
      return text("NameTaken");
    }
    AccountRow a;
    a.id = id;
    a.name = *user;
    a.device_salt = random_hex(16);
    a.device_hash = device_hash(a.device_salt, *device);
    a.created_at = clock_.unix_seconds();
    by_name_[key] = a.id;
    NewAccount n{a, key, make_outcome()};
    Outcome outcome = n.outcome;
    const std::uint64_t ticket = writes_->push(Write(std::move(n)));
    accounts_.emplace(a.id, Account{std::move(a), {}, ticket, {}});
    Reply r = confirmed(text(std::string(w::kRegisterSuccess) + "|" + std::to_string(settings_.register_gift)), ticket);
    // Another node signed the name up first: the store refused this one.
    r.finish = [this, id, key, outcome](Reply& out) {
      if (outcome->load() != kRefused) return;
      forget_account(id, key);
      out.body = "NameTaken";
    };
    return r;
  }

  const std::string* new_name = q.find("newusername");
  auto avatar = parse_int(q.find("avatar"));
  if (!new_name || !avatar) return over_address_rate() ? too_many() : bad("newusername and avatar are needed");
  if (*avatar < 0 || *avatar >= kAvatarCount) return over_address_rate() ? too_many() : text(kAvatarInvalidFa);
  auto me = lookup(*user);
  if (!me) return over_address_rate() ? too_many() : fetch_first(*user).value_or(text(kNoAccountFa));
  if (*new_name != me->name) {
    if (auto r = fetch_first(*new_name)) return std::move(*r);
  }
  std::unique_lock lock(accounts_mu_);
  Account& a = accounts_.at(me->id);
  if (!remembered(a, *device) && !device_matches(a.row, *device))
    return over_address_rate() ? too_many() : text(kOtherDeviceFa, 403);
  if (over_player_rate(a.row.id)) return too_many();
  const std::string old_name = a.row.name;
  const std::string new_key = name_key(*new_name);
  if (*new_name != a.row.name) {
    if (!valid_user_name(*new_name)) return text(kNameInvalidFa);
    auto taken = by_name_.find(new_key);
    if (taken != by_name_.end() && taken->second != a.row.id) return text(kNameTakenFa);
    for (const std::string& k : {name_key(a.row.name), a.row.name}) {
      if (auto mine = by_name_.find(k); mine != by_name_.end() && mine->second == a.row.id) by_name_.erase(mine);
    }
    by_name_[new_key] = a.row.id;
    if (log_) log_("account renamed: " + a.row.name + " -> " + *new_name);
    a.row.name = *new_name;
  }
  a.row.avatar = *avatar;
  RenameWrite rw{a.row.id, a.row.name, new_key, a.row.avatar, make_outcome()};
  Outcome outcome = rw.outcome;
  a.ticket = writes_->push(Write(std::move(rw)));
  const std::uint64_t ticket = a.ticket;
  const std::int64_t id = a.row.id;
  lock.unlock();
  board_.touch();
  Reply r = confirmed(text(std::string(w::kUpdateSuccess)), ticket);
  // Another node gave the name to someone else first: the old name stands.
  r.finish = [this, id, old_name, new_key, outcome](Reply& out) {
    if (outcome->load() != kRefused) return;
    {
      std::unique_lock relock(accounts_mu_);
      auto it = accounts_.find(id);
      if (it != accounts_.end() && name_key(it->second.row.name) == new_key) {
        if (auto m = by_name_.find(new_key); m != by_name_.end() && m->second == id) by_name_.erase(m);
        it->second.row.name = old_name;
        by_name_[name_key(old_name)] = id;
      }
    }
    board_.touch();
    out.body = kNameTakenFa;
  };
  return r;
}

Reply GameServer::login(const Query& q) {
  const std::string* user = q.find("username");
  const std::string* device = q.find("deviceid");
  auto version = parse_int(q.find("versioncode"));
  auto coins = parse_int(q.find("usercoin"));
  auto max_level = parse_int(q.find("usermaxlevel"));
  auto refuse = [this](Reply r) { return over_address_rate() ? too_many() : std::move(r); };
  if (!user || !device || device->empty() || device->size() > kMaxDeviceId)
    return refuse(bad("username and deviceid are needed"));
  if (!version || !coins || !max_level) return refuse(bad("versioncode, usercoin and usermaxlevel must be integers"));
  // The game keeps both in an int. Its balance can fall below 0 after an invitation's fee, which is
  // recorded as 0 rather than refusing the login.
  if (*coins < INT_MIN || *coins > INT_MAX) return refuse(bad("usercoin out of range"));
  if (*max_level < 0 || *max_level > settings_.last_level) return refuse(bad("usermaxlevel out of range"));

  auto me = lookup(*user);
  if (!me) {
    if (over_address_rate()) return too_many();
    return fetch_first(*user).value_or(text("LoginRefused", 403));
  }
  std::uint64_t ticket = 0;
  Outcome gift_due = make_outcome();
  {
    std::unique_lock lock(accounts_mu_);
    Account& a = accounts_.at(me->id);
    if (!remembered(a, *device)) {
      if (!device_matches(a.row, *device)) {
        if (transfers_.moved_from(a.row.id, *device)) return text(std::string(w::kAccountMoved), 410);
        return over_address_rate() ? too_many() : text("LoginRefused", 403);
      }
      a.verified_device = *device;
    }
    if (over_player_rate(a.row.id)) return too_many();
    a.row.coins = std::max<std::int64_t>(0, *coins);
    a.row.max_level = *max_level;
    // The store says whether today's gift is still due: another node may have paid it.
    a.row.last_gift_day = clock_.local_day();
    a.ticket = writes_->push(Write(LoginWrite{a.row.id, a.row.coins, a.row.max_level, a.row.last_gift_day, gift_due}));
    ticket = a.ticket;
  }
  Reply r = confirmed(text(""), ticket);
  const bool update = *version < settings_.latest_version;
  r.finish = [this, update, gift_due](Reply& out) {
    const std::int64_t gift = gift_due->load() == kDone ? settings_.daily_gift : 0;
    if (!update) {
      out.body = std::string(w::kNoUpdate) + "|" + std::to_string(gift);
      return;
    }
    w::JsonLoginResponse lr;
    lr.type = w::kUpdateNotif;
    lr.version_code = settings_.latest_version;
    lr.optional = settings_.update_optional;
    lr.coin = settings_.update_coin;
    lr.gift_coin = gift;
    lr.msg = settings_.update_msg;
    out.body = w::dump_record(lr);
    out.json = true;
  };
  return r;
}

Reply GameServer::transfer(const Query& q) {
  const std::string* type = q.find("type");
  const std::string* user = q.find("username");
  const std::string* device = q.find("deviceid");
  const std::string* code = q.find("code");
  // Counted whatever pass this is: a shared store's read of the code comes before the verdict.
  auto refuse = [this](Reply r) {
    const bool over = !t_current.peer.empty() &&
                      !limiter_.allow("a" + std::string(t_current.peer), settings_.limits.per_address, clock_.steady());
    return over ? too_many() : std::move(r);
  };
  if (!type || !user || !device || device->empty() || device->size() > kMaxDeviceId)
    return refuse(bad("type, username and deviceid are needed"));
  const bool make = *type == w::kMakeCode;
  if (!make && (*type != w::kUseCode || !code)) return refuse(bad(code ? "unknown type" : "code is needed"));
  const Reply wrong = make ? text("LoginRefused", 403) : text(std::string(w::kWrongCode), 403);
  auto me = lookup(*user);
  if (!me) {
    if (auto r = fetch_first(*user)) return std::move(*r);
    return refuse(wrong);
  }
  const std::int64_t now = clock_.unix_seconds();
  if (make) {
    std::unique_lock lock(accounts_mu_);
    Account& a = accounts_.at(me->id);
    if (!remembered(a, *device)) {
      if (!device_matches(a.row, *device)) {
        if (transfers_.moved_from(a.row.id, *device)) return text(std::string(w::kAccountMoved), 410);
        return refuse(wrong);
      }
      a.verified_device = *device;
    }
    if (over_player_rate(a.row.id)) return too_many();
    TransferCode row;
    const std::string made = transfers_.make(a.row.id, now, settings_.transfer_valid_seconds, row);
    a.ticket = writes_->push(Write(std::move(row)));
    return confirmed(text(std::string(w::kTransferCode) + "|" + made), a.ticket);
  }
  if (shared_ && !(t_current.waited & kCodeRead)) {
    // The code may have been made (or replaced) on another node: the store's is the one that holds.
    Reply r;
    r.defer = [this, id = me->id, target = std::string(t_current.target), peer = std::string(t_current.peer),
               waited = t_current.waited]() -> Reply {
      try {
        transfers_.learn(id, storage_.load_transfer_code(id));
      } catch (const std::exception& e) {
        if (log_) log_(std::string("cannot read a transfer code from the store: ") + e.what());
        return unavailable();
      }
      return handle(target, peer, waited | kCodeRead);
    };
    return r;
  }
  const bool digits = code->size() == TransferBook::kDigits &&
                      std::all_of(code->begin(), code->end(), [](char ch) { return ch >= '0' && ch <= '9'; });
  std::string code_hash;
  TransferCode drop;
  const auto verdict = digits ? transfers_.check(me->id, *code, now, code_hash, drop) : TransferBook::Check::Wrong;
  if (verdict == TransferBook::Check::Dropped) writes_->push(Write(std::move(drop)));
  if (verdict != TransferBook::Check::Right) return refuse(wrong);

  const std::string salt = secret::random_hex(16);
  const std::string new_hash = secret::salted_sha256(salt, *device);
  Outcome outcome = make_outcome();
  MovedDevice from{me->id, {}, {}};
  std::uint64_t ticket = 0;
  {
    std::unique_lock lock(accounts_mu_);
    Account& a = accounts_.at(me->id);
    from.device_salt = a.row.device_salt;
    from.device_hash = a.row.device_hash;
    a.ticket = ticket = writes_->push(Write(TransferWrite{me->id, code_hash, salt, new_hash, outcome}));
  }
  Reply r = confirmed(text(""), ticket);
  // Moved in memory only once the store has: a code used up on another node meanwhile moves nothing.
  r.finish = [this, from, salt, new_hash, device = *device, outcome](Reply& out) {
    std::unique_lock lock(accounts_mu_);
    auto it = accounts_.find(from.account_id);
    if (outcome->load() != kDone || it == accounts_.end()) {
      out.status = 403;
      out.body = w::kWrongCode;
      return;
    }
    Account& a = it->second;
    transfers_.moved(from);
    a.row.device_salt = salt;
    a.row.device_hash = new_hash;
    a.verified_device = device;
    out.body = std::string(w::kTransferDone) + "|" + std::to_string(a.row.coins) + "|" + std::to_string(a.row.max_level) +
               "|" + std::to_string(a.row.avatar);
  };
  return r;
}

Reply GameServer::leaderboard(const Query& q) {
  const std::string* type = q.find("type");
  const std::string* user = q.find("username");
  if (!type || !user) return bad("type and username are needed");
  std::optional<std::int64_t> day;
  const std::int64_t today = clock_.local_day();
  if (*type == w::kToday) {
    day = today;
  } else if (*type == w::kYesterday) {
    day = today - 1;
  } else if (*type != w::kTotal) {
    return bad("unknown type");
  }
  w::JsonLeaderBoardResponse r;
  r.type = w::kLeaderBoard;
  r.board = board_.board(day, [this](std::int64_t id) -> std::optional<std::pair<std::string, std::int64_t>> {
    std::shared_lock lock(accounts_mu_);
    auto it = accounts_.find(id);
    if (it == accounts_.end()) return std::nullopt;
    return std::make_pair(it->second.row.name, it->second.row.avatar);
  });
  std::int64_t score = 0;
  if (auto me = lookup(*user)) {
    score = board_.score_of(me->id, day);
  } else if (auto fetch = fetch_first(*user)) {
    return std::move(*fetch);
  }
  r.userScore = std::to_string(score);
  return json(w::dump_record(r));
}

Reply GameServer::testgame(const Query& q) {
  const std::string* player = q.find("playername");
  if (!player) {
    // Counting walks every player and match: done at most once a second, whoever asks.
    std::lock_guard lock(counts_mu_);
    const auto now = clock_.steady();
    if (!counted_ || now - counts_at_ >= std::chrono::seconds(1)) {
      cached_counts_ = counts();
      counts_at_ = now;
      counted_ = true;
    }
    return text(std::to_string(cached_counts_.waiting) + "|" + std::to_string(cached_counts_.running_games));
  }
  auto me = lookup(*player);
  if (!me) return fetch_first(*player).value_or(text("Unknown|0"));
  std::string state = "Idle";
  {
    std::lock_guard lock(lobby_mu_);
    auto it = presence_.find(me->id);
    if (it != presence_.end() && it->second.queued && live(it->second, clock_.steady())) state = "Waiting";
  }
  std::int64_t wins = 0;
  {
    std::shared_lock lock(accounts_mu_);
    wins = accounts_.at(me->id).row.wins;
  }
  return text(state + "|" + std::to_string(wins));
}

ServerCounts GameServer::counts() {
  ServerCounts c;
  const auto now = clock_.steady();
  {
    std::shared_lock lock(accounts_mu_);
    c.accounts = accounts_.size();
  }
  {
    std::lock_guard lock(lobby_mu_);
    for (const auto& [id, p] : presence_) c.waiting += p.queued && live(p, now) ? 1 : 0;
    c.invites = invites_.size();
    c.presences = presence_.size();
  }
  for (auto& s : shards_) {
    std::lock_guard lock(s.mu);
    c.games += s.games.size();
    for (const auto& [id, g] : s.games) c.running_games += g.owned && g.state == GameState::Running ? 1 : 0;
  }
  c.buckets = limiter_.size();
  c.refused_plays = refused_plays_.load();
  return c;
}

void GameServer::load_matches() {
  const std::int64_t unix_now = clock_.unix_seconds();
  std::size_t loaded = 0;
  for (auto& m : storage_.load_matches()) {
    const auto age = std::chrono::seconds(std::max<std::int64_t>(0, unix_now - m.updated_at));
    const auto limit = m.state == GameState::Running ? settings_.idle_game : settings_.keep_finished;
    // Time spent down counts for nobody: both sides start afresh on the silence rule.
    std::optional<Game> loaded_game = age > limit ? std::nullopt : game_of(m);
    if (!loaded_game) {
      writes_->push(MatchGone{m.game_id, m.epoch});
      continue;
    }
    Game g = std::move(*loaded_game);
    {
      std::lock_guard lock(lobby_mu_);
      for (std::size_t i = 0; i < 2; ++i) {
        Presence& p = presence(g.players[i]);
        if (g.state == GameState::Running) p.running_game = g.id;
        if (!g.reported[i] && g.state == GameState::Running) p.owed_game = g.id;
      }
    }
    put_game(std::move(g));
    ++loaded;
  }
  if (loaded > 0 && log_) log_(std::to_string(loaded) + " matches taken up again");
}

void GameServer::sweep() {
  if (shared_) renew_lease();
  const auto now = clock_.steady();
  constexpr int kChunk = 1000;  // items per hold of a lock, so requests never wait long behind a sweep
  for (bool more = true; more;) {
    std::lock_guard lock(lobby_mu_);
    int n = 0;
    while (!presence_deadlines_.empty() && presence_deadlines_.top().first <= now && n++ < kChunk) {
      const std::int64_t id = presence_deadlines_.top().second;
      presence_deadlines_.pop();
      auto it = presence_.find(id);
      if (it == presence_.end()) continue;
      const auto last = std::max(it->second.last, it->second.last_show_request);
      if (now - last > settings_.forget) {
        presence_.erase(it);
      } else {
        presence_deadlines_.emplace(last + settings_.forget, id);
      }
    }
    while (!invite_deadlines_.empty() && invite_deadlines_.top().first <= now && n++ < kChunk) {
      const std::string id = invite_deadlines_.top().second;
      invite_deadlines_.pop();
      auto it = invites_.find(id);
      if (it == invites_.end()) continue;
      if (now - it->second.last_poll > settings_.forget) {
        drop_invite(id);
      } else {
        invite_deadlines_.emplace(it->second.last_poll + settings_.forget, id);
      }
    }
    while (!queue_.empty() && n++ < kChunk) {
      auto [id, seq] = queue_.front();
      auto it = presence_.find(id);
      if (it != presence_.end() && it->second.queued && it->second.seq == seq && live(it->second, now)) break;
      if (it != presence_.end() && it->second.seq == seq) it->second.queued = false;
      queue_.pop_front();
    }
    more = n > kChunk;
    // Entries of items dropped early (a withdrawn invitation) wait for their deadline; past twice the live
    // items the queues are built again, which costs a constant amount per entry that made them grow.
    if (invite_deadlines_.size() > 2 * invites_.size() + 1024) {
      Deadlines<std::string> fresh;
      for (const auto& [id, i] : invites_) fresh.emplace(i.last_poll + settings_.forget, id);
      invite_deadlines_.swap(fresh);
    }
    if (presence_deadlines_.size() > 2 * presence_.size() + 1024) {
      Deadlines<std::int64_t> fresh;
      for (const auto& [id, p] : presence_) fresh.emplace(std::max(p.last, p.last_show_request) + settings_.forget, id);
      presence_deadlines_.swap(fresh);
    }
  }
  for (auto& s : shards_) {
    for (bool more = true; more;) {
      std::lock_guard lock(s.mu);
      int n = 0;
      while (!s.deadlines.empty() && s.deadlines.top().first <= now && n++ < kChunk) {
        const std::string id = s.deadlines.top().second;
        s.deadlines.pop();
        auto it = s.games.find(id);
        if (it == s.games.end()) continue;
        const Game& g = it->second;
        const auto deadline = g.last + (g.state == GameState::Running ? settings_.idle_game : settings_.keep_finished);
        if (deadline <= now) {
          const bool owned = g.owned;
          const std::int64_t epoch = g.epoch;
          s.games.erase(it);
          if (owned) writes_->push(MatchGone{id, epoch});
        } else {
          s.deadlines.emplace(deadline, id);
        }
      }
      more = n > kChunk;
      if (s.deadlines.size() > 2 * s.games.size() + 1024) {
        Deadlines<std::string> fresh;  // matches called off and forgotten at once left their entries
        for (const auto& [id, g] : s.games)
          fresh.emplace(g.last + (g.state == GameState::Running ? settings_.idle_game : settings_.keep_finished), id);
        s.deadlines.swap(fresh);
      }
    }
  }
  limiter_.sweep(now);
}

}  // namespace pellix::server
