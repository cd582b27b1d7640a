#include "server/game_server.h"

#include "online/wire.h"
#include "server/names.h"

#include <climits>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <charconv>
#include <random>

namespace pellix::server {

namespace w = pellix::wire;

namespace {

constexpr int kAvatarCount = 20;
constexpr std::size_t kMaxMessageUnits = 200;
constexpr std::size_t kMaxBoard = 100;  // 9 rows of 9 cells and a row end
constexpr std::size_t kMaxDeviceId = 256;
constexpr int kLeaderboardRows = 100;

// Texts that the profile screen shows as they come.
constexpr const char* kNameInvalidFa =
    "نام کاربری باید ۴ تا ۲۰ حرف باشد و فقط حروف فارسی یا انگلیسی، اعداد و _ داشته باشد";
constexpr const char* kNameTakenFa = "این نام کاربری قبلا انتخاب شده است";
constexpr const char* kAvatarInvalidFa = "تصویر انتخاب شده معتبر نیست";
constexpr const char* kNoAccountFa = "حساب کاربری پیدا نشد";
constexpr const char* kOtherDeviceFa = "این حساب متعلق به این دستگاه نیست";

Reply text(std::string body, int status = 200) { return Reply{status, std::move(body), false}; }
Reply json(std::string body) { return Reply{200, std::move(body), true}; }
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

std::size_t pick(std::size_t n) {
  thread_local std::mt19937_64 rng{std::random_device{}()};
  return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng);
}

}  // namespace

GameServer::GameServer(Settings settings, std::vector<Level> levels, Storage& storage, const Clock& clock, Log log)
    : settings_(std::move(settings)), levels_(std::move(levels)), storage_(storage), clock_(clock),
      log_(std::move(log)), limiter_(std::chrono::minutes(2)), board_(kLeaderboardRows) {
  for (std::size_t i = 0; i < levels_.size(); ++i) level_index_.emplace(levels_[i].levelID, i);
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
    accounts_.emplace(a.id, Account{std::move(a), {}, 0});
  }
  const std::int64_t today = clock_.local_day();
  board_.load_day(today - 1, storage_.load_day_scores(today - 1));
  board_.load_day(today, storage_.load_day_scores(today));
  writes_ = std::make_unique<WriteBehind>(storage_, log_, [this](std::vector<Write>& out) { collect(out); });
  load_matches();
}

GameServer::~GameServer() { writes_.reset(); }

bool GameServer::flush() { return writes_->drain(); }

void GameServer::when_stored(std::uint64_t ticket, WriteBehind::Done done) {
  writes_->when_stored(ticket, std::move(done));
}

bool GameServer::wait_stored(std::uint64_t ticket) { return writes_->wait(ticket); }

Reply GameServer::handle(std::string_view target, std::string_view peer) {
  if (!peer.empty() && !limiter_.allow("a" + std::string(peer), settings_.limits.per_address, clock_.steady()))
    return too_many();
  auto parsed = parse_target(target);
  if (!parsed.query) return bad(parsed.error);
  try {
    return dispatch(*parsed.query, peer);
  } catch (const std::exception& e) {
    if (log_) log_(std::string("request failed: ") + e.what());
    return text("ServerError", 500);
  }
}

Reply GameServer::dispatch(const Query& q, std::string_view peer) {
  const std::string& ep = q.endpoint;
  if (ep == "profile.php") return profile(q);
  if (ep == "register.php") return registration(q, peer);
  if (ep == "login.php") return login(q);
  if (ep == "leaderboard.php") return leaderboard(q);
  if (ep == "testgame.php") return testgame(q);
  const bool is_connect = ep == "connect.php";
  if (!is_connect && ep != "disconnect.php" && ep != "game.php" && ep != "request.php") return bad("unknown endpoint");
  Reply refused;
  auto me = authenticate(q, refused, is_connect);
  if (!me) return refused;
  // Counted only once the credential holds, so nobody can use up another player's requests.
  if (!limiter_.allow("p" + std::to_string(me->id), settings_.limits.per_player, clock_.steady())) return too_many();
  if (is_connect) return connect(q, *me);
  if (ep == "disconnect.php") return disconnect(q, *me);
  if (ep == "game.php") return game(q, *me, false);
  return request(q, *me);
}

std::optional<GameServer::PlayerInfo> GameServer::authenticate(const Query& q, Reply& refused,
                                                              bool unknown_is_not_registered) {
  const std::string* user = q.find("username");
  const std::string* device = q.find("deviceid");
  if (!user) {
    refused = bad("username is needed");
    return std::nullopt;
  }
  if (!device || device->empty() || device->size() > kMaxDeviceId) {
    refused = bad("deviceid is needed");
    return std::nullopt;
  }
  const std::string key = name_key(*user);
  {
    std::shared_lock lock(accounts_mu_);
    auto it = by_name_.find(key);
    if (it == by_name_.end() && key != *user) it = by_name_.find(*user);
    if (it == by_name_.end()) {
      refused = unknown_is_not_registered ? text("NotRegistered") : forbidden();
      return std::nullopt;
    }
    const Account& a = accounts_.at(it->second);
    const PlayerInfo info{a.row.id, a.row.name, a.row.avatar};
    const std::string& v = a.verified_device;
    if (v.size() == device->size() && !v.empty() && CRYPTO_memcmp(v.data(), device->data(), v.size()) == 0)
      return info;
    if (!device_matches(a.row, *device)) {
      refused = forbidden();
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
      if (it == s.games.end() || !it->second.dirty) continue;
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
  std::vector<Write> rows;
  {
    std::unique_lock lock(accounts_mu_);
    if (auto it = accounts_.find(winner_id); it != accounts_.end()) {
      ++it->second.row.wins;
      rows.emplace_back(it->second.row);
    }
    if (auto it = accounts_.find(loser_id); it != accounts_.end()) {
      ++it->second.row.losses;
      rows.emplace_back(it->second.row);
    }
  }
  ResultRow r;
  r.game_id = g.id;
  r.winner = winner_id;
  r.loser = loser_id;
  r.day = clock_.local_day();
  r.finished_at = clock_.unix_seconds();
  rows.emplace_back(r);
  rows.emplace_back(row_of(g));
  // Pushed under the match's lock: a later request that tells the result waits for this ticket.
  g.ticket = writes_->push(std::move(rows));
  board_.add_win(winner_id, r.day, r.finished_at);
}

std::string GameServer::create_game(const PlayerInfo& a, const PlayerInfo& b) {
  const auto now = clock_.steady();
  Game g;
  g.id = random_hex(16);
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
        decide(s, it->second, 1 - me, me, true);
      }
    }
    p.running_game = g.id;
  }
  g.ticket = writes_->push(row_of(g));  // the record that starts it is a promise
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
    const Game& g = it->second;
    const auto me = static_cast<std::size_t>(g.players[0].id == p.info.id ? 0 : 1);
    if (!g.reported[me]) return Owed{game_record(g, static_cast<int>(me), w::kShowGame), g.ticket, false};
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
    if (!other || other->id == me.id) return text(std::string(w::kCantFindUser));
    const auto now = clock_.steady();
    std::lock_guard lock(lobby_mu_);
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
    if (in.size() >= settings_.max_invites_in) return text(std::string(w::kCantFindUser));
    Invite inv;
    inv.id = random_hex(16);
    inv.from = me;
    inv.to = *other;
    inv.created = now;
    inv.last_poll = now;
    const std::string id = inv.id;
    invites_.emplace(id, std::move(inv));
    invite_by_inviter_[me.id] = id;
    in.push_back(id);
    invite_deadlines_.emplace(now + settings_.forget, id);
    return text(std::string(w::kWaitForAccept));
  }

  std::lock_guard lock(lobby_mu_);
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
  // A match found but not yet begun by this player is called off and forgotten at once; the other side's
  // next request hears "Canceled", as for any match the server does not know.
  if (!p.owed_game.empty()) {
    Shard& s = shard_for(p.owed_game);
    std::lock_guard glock(s.mu);
    auto g = s.games.find(p.owed_game);
    if (g != s.games.end() && g->second.state == GameState::Running) {
      const auto mine = static_cast<std::size_t>(g->second.players[0].id == me.id ? 0 : 1);
      if (!g->second.reported[mine]) {
        s.games.erase(g);
        writes_->push(MatchGone{p.owed_game});
      }
    }
    p.owed_game.clear();
  }
  return text(std::string(w::kDisconnected));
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
  // An unknown match (dropped, or called off) ends the client's match screen.
  if (it == s.games.end()) return text(std::string(w::kCanceled));
  Game& g = it->second;
  const int me_idx = g.players[0].id == me.id ? 0 : g.players[1].id == me.id ? 1 : -1;
  if (me_idx < 0) return forbidden();
  const auto mi = static_cast<std::size_t>(me_idx);
  const auto oi = 1 - mi;
  const int other_idx = 1 - me_idx;
  // Leaving a finished match only takes the leaver home; the one who left hears nothing else.
  if (g.state == GameState::Canceled || g.left == me_idx || (cancel && g.state == GameState::Won))
    return text(std::string(w::kCanceled));
  if (g.state == GameState::Won)
    return confirmed(text(std::string(g.winner == me_idx ? w::kYouWin : w::kYouLose)), g.ticket);
  const auto now = clock_.steady();
  if (cancel) {
    decide(s, g, other_idx, me_idx, true);  // the one who stays wins
    return confirmed(text(std::string(w::kCanceled)), g.ticket);
  }
  if (win) {
    // Only a board that shows every letter found, after a first report, wins; anything else changes nothing.
    if (!g.reported[mi] || *tbl != levels_[g.level].full_board) return forbidden();
    g.tbl[mi] = *tbl;
    decide(s, g, me_idx, other_idx, false);
    return confirmed(text(std::string(w::kYouWin)), g.ticket);
  }
  g.last = now;
  g.reported[mi] = true;
  g.last_report[mi] = now;
  g.tbl[mi] = *tbl;
  if (msg && !msg->empty()) g.inbox[oi] = *msg;
  // The other side went quiet while this one kept reporting.
  if (now - g.last_report[oi] > settings_.silent_timeout) {
    decide(s, g, me_idx, other_idx, false);
    return confirmed(text(std::string(w::kYouWin)), g.ticket);
  }
  w::JsonResponse r;
  r.type = w::kShowGame;
  r.gameID = g.id;
  r.otherUsername = g.players[oi].name;
  r.otherProfile = std::to_string(g.players[oi].avatar);
  r.otherTbl = g.tbl[oi];
  r.otherMsg = std::move(g.inbox[mi]);  // each message goes out once
  g.inbox[mi].clear();
  mark(s, g);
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
      for (const std::string& id : to->second) {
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
  return confirmed(json(game_record(g->second, 1, w::kShowAcceptedGame)), g->second.ticket);
}

Reply GameServer::profile(const Query& q) {
  const std::string* user = q.find("username");
  if (!user) return bad("username is needed");
  auto me = lookup(*user);
  if (!me) return text("UnknownUser");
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
  if (!type || !user) return bad("type and username are needed");
  if (*type != w::kRegister && *type != w::kUpdate) return bad("unknown type");
  if (!device || device->empty() || device->size() > kMaxDeviceId) return bad("deviceid is needed");

  if (*type == w::kRegister) {
    if (!peer.empty() && !limiter_.allow("s" + std::string(peer), settings_.limits.signups, clock_.steady()))
      return too_many();
    if (!valid_user_name(*user)) return text("InvalidName");
    const std::string key = name_key(*user);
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
    a.id = next_id_++;
    a.name = *user;
    a.device_salt = random_hex(16);
    a.device_hash = device_hash(a.device_salt, *device);
    a.created_at = clock_.unix_seconds();
    by_name_[key] = a.id;
    const std::uint64_t ticket = writes_->push(Write(a));
    accounts_.emplace(a.id, Account{std::move(a), {}, ticket});
    return confirmed(text(std::string(w::kRegisterSuccess) + "|" + std::to_string(settings_.register_gift)), ticket);
  }

  const std::string* new_name = q.find("newusername");
  auto avatar = parse_int(q.find("avatar"));
  if (!new_name || !avatar) return bad("newusername and avatar are needed");
  if (*avatar < 0 || *avatar >= kAvatarCount) return text(kAvatarInvalidFa);
  auto me = lookup(*user);
  if (!me) return text(kNoAccountFa);
  std::unique_lock lock(accounts_mu_);
  Account& a = accounts_.at(me->id);
  if (!device_matches(a.row, *device)) return text(kOtherDeviceFa, 403);
  if (!limiter_.allow("p" + std::to_string(a.row.id), settings_.limits.per_player, clock_.steady())) return too_many();
  if (*new_name != a.row.name) {
    if (!valid_user_name(*new_name)) return text(kNameInvalidFa);
    const std::string new_key = name_key(*new_name);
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
  a.ticket = writes_->push(Write(a.row));
  const std::uint64_t ticket = a.ticket;
  lock.unlock();
  board_.touch();
  return confirmed(text(std::string(w::kUpdateSuccess)), ticket);
}

Reply GameServer::login(const Query& q) {
  const std::string* user = q.find("username");
  const std::string* device = q.find("deviceid");
  auto version = parse_int(q.find("versioncode"));
  auto coins = parse_int(q.find("usercoin"));
  auto max_level = parse_int(q.find("usermaxlevel"));
  if (!user || !device || device->empty() || device->size() > kMaxDeviceId) return bad("username and deviceid are needed");
  if (!version || !coins || !max_level) return bad("versioncode, usercoin and usermaxlevel must be integers");
  // The game keeps both in an int. Its balance can fall below 0 after an invitation's fee, which is
  // recorded as 0 rather than refusing the login.
  if (*coins < INT_MIN || *coins > INT_MAX) return bad("usercoin out of range");
  if (*max_level < 0 || *max_level > settings_.last_level) return bad("usermaxlevel out of range");

  auto me = lookup(*user);
  if (!me) return text("LoginRefused", 403);
  std::int64_t gift = 0;
  std::uint64_t ticket = 0;
  {
    std::unique_lock lock(accounts_mu_);
    Account& a = accounts_.at(me->id);
    if (!device_matches(a.row, *device)) return text("LoginRefused", 403);
    if (!limiter_.allow("p" + std::to_string(a.row.id), settings_.limits.per_player, clock_.steady()))
      return too_many();
    a.row.coins = std::max<std::int64_t>(0, *coins);
    a.row.max_level = *max_level;
    const std::int64_t today = clock_.local_day();
    if (a.row.last_gift_day != today) {
      a.row.last_gift_day = today;
      gift = settings_.daily_gift;
    }
    a.ticket = writes_->push(Write(a.row));
    ticket = a.ticket;
  }
  if (*version < settings_.latest_version) {
    w::JsonLoginResponse r;
    r.type = w::kUpdateNotif;
    r.version_code = settings_.latest_version;
    r.optional = settings_.update_optional;
    r.coin = settings_.update_coin;
    r.gift_coin = gift;
    r.msg = settings_.update_msg;
    return confirmed(json(w::dump_record(r)), ticket);
  }
  return confirmed(text(std::string(w::kNoUpdate) + "|" + std::to_string(gift)), ticket);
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
  if (auto me = lookup(*user)) score = board_.score_of(me->id, day);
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
  if (!me) return text("Unknown|0");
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
    for (const auto& [id, g] : s.games) c.running_games += g.state == GameState::Running ? 1 : 0;
  }
  c.buckets = limiter_.size();
  return c;
}

void GameServer::load_matches() {
  const auto now = clock_.steady();
  const std::int64_t unix_now = clock_.unix_seconds();
  std::size_t loaded = 0;
  for (auto& m : storage_.load_matches()) {
    auto level = level_index_.find(m.level_id);
    std::optional<PlayerInfo> players[2];
    {
      std::shared_lock lock(accounts_mu_);
      for (int i = 0; i < 2; ++i) {
        auto it = accounts_.find(m.players[static_cast<std::size_t>(i)]);
        if (it != accounts_.end()) players[i] = PlayerInfo{it->second.row.id, it->second.row.name, it->second.row.avatar};
      }
    }
    const auto age = std::chrono::seconds(std::max<std::int64_t>(0, unix_now - m.updated_at));
    const auto limit = m.state == GameState::Running ? settings_.idle_game : settings_.keep_finished;
    if (level == level_index_.end() || !players[0] || !players[1] || age > limit) {
      writes_->push(MatchGone{m.game_id});
      continue;
    }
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
    // Time spent down counts for nobody: both sides start afresh on the silence rule.
    g.last = now;
    g.last_report = {now, now};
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
          s.games.erase(it);
          writes_->push(MatchGone{id});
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
