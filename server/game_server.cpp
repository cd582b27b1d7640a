#include "server/game_server.h"

#include "online/wire.h"
#include "server/names.h"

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

std::string random_hex(std::size_t bytes) {
  std::vector<unsigned char> buf(bytes);
  if (RAND_bytes(buf.data(), static_cast<int>(buf.size())) != 1) {
    // OpenSSL's generator failing is not something to limp on with a guessable id.
    std::random_device rd;
    for (auto& b : buf) b = static_cast<unsigned char>(rd());
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes * 2);
  for (unsigned char b : buf) {
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 15]);
  }
  return out;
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
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < len; ++i) {
    out.push_back(kHex[md[i] >> 4]);
    out.push_back(kHex[md[i] & 15]);
  }
  return out;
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
      log_(std::move(log)) {
  for (auto& a : storage_.load_accounts()) {
    next_id_ = std::max(next_id_, a.id + 1);
    by_name_[a.name] = a.id;
    accounts_.emplace(a.id, std::move(a));
  }
  writes_ = std::make_unique<WriteBehind>(storage_, log_);
}

GameServer::~GameServer() = default;

bool GameServer::flush() { return writes_->drain(); }

Reply GameServer::handle(std::string_view target) {
  auto parsed = parse_target(target);
  if (!parsed.query) return bad(parsed.error);
  try {
    return dispatch(*parsed.query);
  } catch (const std::exception& e) {
    if (log_) log_(std::string("request failed: ") + e.what());
    return text("ServerError", 500);
  }
}

Reply GameServer::dispatch(const Query& q) {
  const std::string& ep = q.endpoint;
  if (ep == "connect.php") return connect(q);
  if (ep == "disconnect.php") return disconnect(q);
  if (ep == "game.php") return game(q, false);
  if (ep == "request.php") return request(q);
  if (ep == "profile.php") return profile(q);
  if (ep == "register.php") return registration(q);
  if (ep == "login.php") return login(q);
  if (ep == "leaderboard.php") return leaderboard(q);
  if (ep == "testgame.php") return testgame(q);
  return bad("unknown endpoint");
}

std::optional<GameServer::PlayerInfo> GameServer::lookup(std::string_view name) {
  std::shared_lock lock(accounts_mu_);
  auto it = by_name_.find(std::string(name));
  if (it == by_name_.end()) return std::nullopt;
  const AccountRow& a = accounts_.at(it->second);
  return PlayerInfo{a.id, a.name, a.avatar};
}

GameServer::Shard& GameServer::shard_for(std::string_view game_id) {
  return shards_[std::hash<std::string_view>{}(game_id) % shards_.size()];
}

bool GameServer::live(const Presence& p, Clock::Steady now) const { return now - p.last <= settings_.poll_timeout; }

std::string GameServer::create_game(const PlayerInfo& a, const PlayerInfo& b) {
  Game g;
  g.id = random_hex(16);
  g.level = pick(levels_.size());
  g.players = {a, b};
  g.last = clock_.steady();
  std::string id = g.id;
  Shard& s = shard_for(id);
  std::lock_guard lock(s.mu);
  s.games.emplace(id, std::move(g));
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
    if (!g.reported[me]) return Owed{game_record(g, static_cast<int>(me), w::kShowGame), false};
    if (clock_.steady() - g.last_report[me] < settings_.busy_window) return Owed{{}, true};
  }
  p.owed_game.clear();
  return {};
}

Reply GameServer::join_queue(Presence& p) {
  const auto now = clock_.steady();
  const bool was_live = live(p, now);
  p.last = now;
  Owed o = owed(p);
  if (!o.record.empty()) return json(std::move(o.record));
  if (o.busy || (p.queued && was_live)) return text(std::string(w::kWaitForConnect));
  if (levels_.empty()) return text("NoLevels", 503);
  while (!queue_.empty()) {
    auto [id, seq] = queue_.front();
    queue_.pop_front();
    auto it = presence_.find(id);
    if (it == presence_.end() || id == p.info.id) continue;
    Presence& other = it->second;
    if (!other.queued || other.seq != seq) continue;
    if (!live(other, now)) {
      other.queued = false;
      continue;
    }
    other.queued = false;
    p.queued = false;
    const std::string gid = create_game(other.info, p.info);
    other.owed_game = gid;
    p.owed_game = gid;
    return json(owed(p).record);
  }
  p.queued = true;
  p.seq = ++seq_;
  queue_.emplace_back(p.info.id, p.seq);
  return text(std::string(w::kWaitForConnect));
}

void GameServer::withdraw_invites_of(std::int64_t id) {
  auto it = invite_by_inviter_.find(id);
  if (it == invite_by_inviter_.end()) return;
  auto inv = invites_.find(it->second);
  if (inv != invites_.end() && inv->second.state == InviteState::Pending) inv->second.state = InviteState::Withdrawn;
}

Reply GameServer::connect(const Query& q) {
  const std::string* user = q.find("username");
  const std::string* type = q.find("type");
  if (!user || !type) return bad("username and type are needed");
  if (*type != w::kFirstRequest && *type != w::kWaitForConnect && *type != w::kConnectToFriend)
    return bad("unknown type");
  auto me = lookup(*user);
  if (!me) return text("NotRegistered");

  if (*type == w::kConnectToFriend) {
    const std::string* other_name = q.find("otherusername");
    if (!other_name) return bad("otherusername is needed");
    auto other = lookup(*other_name);
    if (!other || other->id == me->id) return text(std::string(w::kCantFindUser));
    const auto now = clock_.steady();
    std::lock_guard lock(lobby_mu_);
    Presence& p = presence_[me->id];
    p.info = *me;
    p.last = now;
    p.queued = false;
    Owed o = owed(p);
    if (!o.record.empty()) return json(std::move(o.record));
    if (o.busy) return text(std::string(w::kWaitForAccept));

    if (auto mine = invite_by_inviter_.find(me->id); mine != invite_by_inviter_.end()) {
      auto inv = invites_.find(mine->second);
      if (inv != invites_.end() && inv->second.to.id == other->id) {
        Invite& i = inv->second;
        if (i.state == InviteState::Pending && now - i.last_poll <= settings_.poll_timeout) {
          i.last_poll = now;
          return text(std::string(w::kWaitForAccept));
        }
        if (i.state == InviteState::Rejected) {
          i.state = InviteState::Withdrawn;  // told once; the next invitation starts afresh
          return text(std::string(w::kRejected));
        }
      }
      if (inv != invites_.end() && inv->second.state == InviteState::Pending) inv->second.state = InviteState::Withdrawn;
    }

    // Both pressed rematch: the other side's invitation to us is answered by ours.
    if (auto theirs = invite_by_inviter_.find(other->id); theirs != invite_by_inviter_.end()) {
      auto inv = invites_.find(theirs->second);
      if (inv != invites_.end() && inv->second.to.id == me->id && inv->second.state == InviteState::Pending &&
          now - inv->second.last_poll <= settings_.poll_timeout) {
        if (levels_.empty()) return text("NoLevels", 503);
        const std::string gid = create_game(inv->second.from, *me);
        inv->second.state = InviteState::Accepted;
        inv->second.game_id = gid;
        Presence& op = presence_[other->id];
        if (op.info.id == 0) op.info = *other;
        op.owed_game = gid;
        p.owed_game = gid;
        return json(owed(p).record);
      }
    }

    Invite inv;
    inv.id = random_hex(16);
    inv.from = *me;
    inv.to = *other;
    inv.last_poll = now;
    const std::string id = inv.id;
    invites_.emplace(id, std::move(inv));
    invite_by_inviter_[me->id] = id;
    invites_to_[other->id].push_back(id);
    return text(std::string(w::kWaitForAccept));
  }

  std::lock_guard lock(lobby_mu_);
  Presence& p = presence_[me->id];
  p.info = *me;
  if (*type == w::kFirstRequest) withdraw_invites_of(me->id);
  return join_queue(p);
}

Reply GameServer::disconnect(const Query& q) {
  const std::string* user = q.find("username");
  const std::string* type = q.find("type");
  if (!user || !type) return bad("username and type are needed");
  if (*type == w::kCancelRequest) {
    auto me = lookup(*user);
    if (!me) return text(std::string(w::kDisconnected));
    std::lock_guard lock(lobby_mu_);
    auto it = presence_.find(me->id);
    withdraw_invites_of(me->id);
    if (it != presence_.end()) {
      Presence& p = it->second;
      p.queued = false;
      // A match found but not yet begun by this player is called off; the other side hears "Canceled".
      if (!p.owed_game.empty()) {
        Shard& s = shard_for(p.owed_game);
        std::lock_guard glock(s.mu);
        auto g = s.games.find(p.owed_game);
        if (g != s.games.end() && g->second.state == GameState::Running) {
          const int mine = g->second.players[0].id == me->id ? 0 : 1;
          if (!g->second.reported[static_cast<std::size_t>(mine)]) {
            g->second.state = GameState::Canceled;
            g->second.last = clock_.steady();
          }
        }
        p.owed_game.clear();
      }
    }
    return text(std::string(w::kDisconnected));
  }
  if (*type == w::kCancelGame) return game(q, true);
  return bad("unknown type");
}

// Reports and claims come to game.php, leaving to disconnect.php.
Reply GameServer::game(const Query& q, bool leaving) {
  const std::string* user = q.find("username");
  const std::string* type = q.find("type");
  const std::string* gid = q.find("gameid");
  if (!user || !type || !gid) return bad("username, gameid and type are needed");
  const bool show = !leaving && *type == w::kShowGame;
  const bool win = !leaving && *type == w::kWin;
  const bool cancel = leaving && *type == w::kCancelGame;
  if (!show && !win && !cancel) return bad("unknown type");
  const std::string* tbl = q.find("tbl");
  const std::string* msg = q.find("msg");
  if (show) {
    if (!tbl) return bad("tbl is needed");
    if (!valid_board(*tbl)) return bad("tbl is not a board");
    if (msg && utf16_length(*msg) > kMaxMessageUnits) return bad("message too long");
  }
  auto me = lookup(*user);
  if (!me) return forbidden();

  Outcome outcome;
  Reply reply;
  {
    Shard& s = shard_for(*gid);
    std::lock_guard lock(s.mu);
    auto it = s.games.find(*gid);
    // An unknown match (dropped, or lost with a restart) ends the client's match screen.
    if (it == s.games.end()) return text(std::string(w::kCanceled));
    Game& g = it->second;
    int me_idx = g.players[0].id == me->id ? 0 : g.players[1].id == me->id ? 1 : -1;
    if (me_idx < 0) return forbidden();
    const auto mi = static_cast<std::size_t>(me_idx);
    const auto oi = 1 - mi;
    // Leaving a finished match only takes the leaver home.
    if (g.state == GameState::Canceled || (cancel && g.state == GameState::Won)) return text(std::string(w::kCanceled));
    if (g.state == GameState::Won) return text(std::string(g.winner == me_idx ? w::kYouWin : w::kYouLose));
    g.last = clock_.steady();
    g.reported[mi] = true;
    g.last_report[mi] = g.last;
    if (show) {
      g.tbl[mi] = *tbl;
      if (msg && !msg->empty()) g.inbox[oi] = *msg;
      w::JsonResponse r;
      r.type = w::kShowGame;
      r.gameID = g.id;
      r.otherUsername = g.players[oi].name;
      r.otherProfile = std::to_string(g.players[oi].avatar);
      r.otherTbl = g.tbl[oi];
      r.otherMsg = std::move(g.inbox[mi]);  // each message goes out once
      g.inbox[mi].clear();
      return json(w::dump_record(r));
    }
    if (win) {
      g.state = GameState::Won;
      g.winner = me_idx;
      outcome = Outcome{g.id, g.players[mi].id, g.players[oi].id};
      reply = text(std::string(w::kYouWin));
    } else {
      g.state = GameState::Canceled;
      outcome = Outcome{g.id, 0, g.players[mi].id};  // leaving a running match counts as a loss
      reply = text(std::string(w::kCanceled));
    }
  }
  count(outcome);
  return reply;
}

void GameServer::count(const Outcome& o) {
  std::vector<Write> rows;
  {
    std::unique_lock lock(accounts_mu_);
    if (o.winner != 0) {
      if (auto it = accounts_.find(o.winner); it != accounts_.end()) {
        ++it->second.wins;
        rows.emplace_back(it->second);
      }
    }
    if (auto it = accounts_.find(o.loser); it != accounts_.end()) {
      ++it->second.losses;
      rows.emplace_back(it->second);
    }
  }
  ResultRow r;
  r.game_id = o.game_id;
  if (o.winner != 0) r.winner = o.winner;
  r.loser = o.loser;
  r.day = clock_.local_day();
  r.finished_at = clock_.unix_seconds();
  rows.emplace_back(std::move(r));
  writes_->push(std::move(rows));
}

Reply GameServer::request(const Query& q) {
  const std::string* user = q.find("username");
  const std::string* type = q.find("type");
  if (!user || !type) return bad("username and type are needed");
  const bool show = *type == w::kShowRequest;
  const bool accept = *type == w::kAcceptRequest;
  const bool reject = *type == w::kRejectRequest;
  if (!show && !accept && !reject) return bad("unknown type");
  const std::string* rid = q.find("requestid");
  if (!show && !rid) return bad("requestid is needed");
  auto me = lookup(*user);
  if (!me) return forbidden();
  const auto now = clock_.steady();

  std::lock_guard lock(lobby_mu_);
  if (show) {
    auto to = invites_to_.find(me->id);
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
  if (i.to.id != me->id) return forbidden();
  if (reject) {
    if (i.state == InviteState::Pending) i.state = InviteState::Rejected;
    return text(std::string(w::kRejected));
  }
  if (i.state == InviteState::Pending && now - i.last_poll > settings_.poll_timeout)
    i.state = InviteState::Withdrawn;  // the inviter has given up waiting
  switch (i.state) {
    case InviteState::Pending: {
      if (levels_.empty()) return text("NoLevels", 503);
      i.game_id = create_game(i.from, i.to);
      i.state = InviteState::Accepted;
      Presence& ip = presence_[i.from.id];
      if (ip.info.id == 0) ip.info = i.from;
      ip.owed_game = i.game_id;
      [[fallthrough]];
    }
    case InviteState::Accepted: {
      Shard& s = shard_for(i.game_id);
      std::lock_guard glock(s.mu);
      auto g = s.games.find(i.game_id);
      if (g == s.games.end() || g->second.state != GameState::Running) return text(std::string(w::kCanceled));
      return json(game_record(g->second, 1, w::kShowAcceptedGame));
    }
    case InviteState::Rejected:
      return text(std::string(w::kRejected));
    case InviteState::Withdrawn:
      break;
  }
  return text(std::string(w::kCanceled));
}

Reply GameServer::profile(const Query& q) {
  const std::string* user = q.find("username");
  if (!user) return bad("username is needed");
  std::shared_lock lock(accounts_mu_);
  auto it = by_name_.find(*user);
  if (it == by_name_.end()) return text("UnknownUser");
  const AccountRow& a = accounts_.at(it->second);
  w::JsonProfileResponse r;
  r.type = w::kProfile;
  r.maxLevel = a.max_level;
  r.winGames = a.wins;
  r.loseGames = a.losses;
  return json(w::dump_record(r));
}

Reply GameServer::registration(const Query& q) {
  const std::string* type = q.find("type");
  const std::string* user = q.find("username");
  const std::string* device = q.find("deviceid");
  if (!type || !user) return bad("type and username are needed");
  if (*type != w::kRegister && *type != w::kUpdate) return bad("unknown type");
  if (!device || device->empty() || device->size() > kMaxDeviceId) return bad("deviceid is needed");

  if (*type == w::kRegister) {
    if (!valid_user_name(*user)) return text("InvalidName");
    std::unique_lock lock(accounts_mu_);
    if (auto it = by_name_.find(*user); it != by_name_.end()) {
      // The same name from the same device again: the first reply was lost, so confirm without a gift.
      if (device_matches(accounts_.at(it->second), *device)) return text(std::string(w::kRegisterSuccess) + "|0");
      return text("NameTaken");
    }
    AccountRow a;
    a.id = next_id_++;
    a.name = *user;
    a.device_salt = random_hex(16);
    a.device_hash = device_hash(a.device_salt, *device);
    a.created_at = clock_.unix_seconds();
    by_name_[a.name] = a.id;
    accounts_.emplace(a.id, a);
    lock.unlock();
    writes_->push(Write(a));
    return text(std::string(w::kRegisterSuccess) + "|" + std::to_string(settings_.register_gift));
  }

  const std::string* new_name = q.find("newusername");
  auto avatar = parse_int(q.find("avatar"));
  if (!new_name || !avatar) return bad("newusername and avatar are needed");
  if (*avatar < 0 || *avatar >= kAvatarCount) return text(kAvatarInvalidFa);
  std::unique_lock lock(accounts_mu_);
  auto it = by_name_.find(*user);
  if (it == by_name_.end()) return text(kNoAccountFa);
  AccountRow& a = accounts_.at(it->second);
  if (!device_matches(a, *device)) return text(kOtherDeviceFa, 403);
  if (*new_name != a.name) {
    if (!valid_user_name(*new_name)) return text(kNameInvalidFa);
    if (by_name_.count(*new_name)) return text(kNameTakenFa);
    by_name_.erase(it);
    by_name_[*new_name] = a.id;
    if (log_) log_("account renamed: " + a.name + " -> " + *new_name);
    a.name = *new_name;
  }
  a.avatar = *avatar;
  AccountRow copy = a;
  lock.unlock();
  writes_->push(Write(std::move(copy)));
  return text(std::string(w::kUpdateSuccess));
}

Reply GameServer::login(const Query& q) {
  const std::string* user = q.find("username");
  const std::string* device = q.find("deviceid");
  auto version = parse_int(q.find("versioncode"));
  auto coins = parse_int(q.find("usercoin"));
  auto max_level = parse_int(q.find("usermaxlevel"));
  if (!user || !device || device->empty() || device->size() > kMaxDeviceId) return bad("username and deviceid are needed");
  if (!version || !coins || !max_level) return bad("versioncode, usercoin and usermaxlevel must be integers");

  std::int64_t gift = 0;
  AccountRow copy;
  {
    std::unique_lock lock(accounts_mu_);
    auto it = by_name_.find(*user);
    if (it == by_name_.end()) return text("LoginRefused", 403);
    AccountRow& a = accounts_.at(it->second);
    if (!device_matches(a, *device)) return text("LoginRefused", 403);
    a.coins = *coins;
    a.max_level = *max_level;
    const std::int64_t today = clock_.local_day();
    if (a.last_gift_day != today) {
      a.last_gift_day = today;
      gift = settings_.daily_gift;
    }
    copy = a;
  }
  writes_->push(Write(std::move(copy)));
  if (*version < settings_.latest_version) {
    w::JsonLoginResponse r;
    r.type = w::kUpdateNotif;
    r.version_code = settings_.latest_version;
    r.optional = settings_.update_optional;
    r.coin = settings_.update_coin;
    r.gift_coin = gift;
    r.msg = settings_.update_msg;
    return json(w::dump_record(r));
  }
  return text(std::string(w::kNoUpdate) + "|" + std::to_string(gift));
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
  flush();  // results are written behind; the board has to include the latest
  std::vector<w::BoardRow> rows;
  for (auto& s : storage_.top_scores(day, kLeaderboardRows)) {
    rows.push_back(w::BoardRow{std::move(s.name), s.avatar, std::to_string(s.score)});
  }
  std::int64_t score = 0;
  if (auto me = lookup(*user)) score = storage_.score_of(me->id, day);
  w::JsonLeaderBoardResponse r;
  r.type = w::kLeaderBoard;
  r.userScore = std::to_string(score);
  r.board = w::build_board(rows);
  return json(w::dump_record(r));
}

Reply GameServer::testgame(const Query& q) {
  const std::string* player = q.find("playername");
  auto c = counts();
  if (!player) return text(std::to_string(c.waiting) + "|" + std::to_string(c.running_games));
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
    wins = accounts_.at(me->id).wins;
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
  }
  for (auto& s : shards_) {
    std::lock_guard lock(s.mu);
    c.games += s.games.size();
    for (const auto& [id, g] : s.games) c.running_games += g.state == GameState::Running ? 1 : 0;
  }
  return c;
}

void GameServer::sweep() {
  const auto now = clock_.steady();
  const auto forget = settings_.poll_timeout * 6;
  {
    std::lock_guard lock(lobby_mu_);
    for (auto it = presence_.begin(); it != presence_.end();) {
      Presence& p = it->second;
      if (p.queued && !live(p, now)) p.queued = false;
      if (now - p.last > forget) {
        it = presence_.erase(it);
      } else {
        ++it;
      }
    }
    std::deque<std::pair<std::int64_t, std::uint64_t>> kept;
    for (const auto& [id, seq] : queue_) {
      auto it = presence_.find(id);
      if (it != presence_.end() && it->second.queued && it->second.seq == seq) kept.emplace_back(id, seq);
    }
    queue_.swap(kept);
    for (auto it = invites_.begin(); it != invites_.end();) {
      Invite& i = it->second;
      if (i.state == InviteState::Pending && now - i.last_poll > settings_.poll_timeout)
        i.state = InviteState::Withdrawn;
      if (now - i.last_poll > forget) {
        if (auto b = invite_by_inviter_.find(i.from.id); b != invite_by_inviter_.end() && b->second == i.id)
          invite_by_inviter_.erase(b);
        if (auto t = invites_to_.find(i.to.id); t != invites_to_.end()) {
          auto& v = t->second;
          v.erase(std::remove(v.begin(), v.end(), i.id), v.end());
          if (v.empty()) invites_to_.erase(t);
        }
        it = invites_.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& s : shards_) {
    std::lock_guard lock(s.mu);
    for (auto it = s.games.begin(); it != s.games.end();) {
      const Game& g = it->second;
      const auto limit = g.state == GameState::Running ? settings_.idle_game : settings_.keep_finished;
      if (now - g.last > limit) {
        it = s.games.erase(it);
      } else {
        ++it;
      }
    }
  }
}

}  // namespace pellix::server
