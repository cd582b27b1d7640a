#include "server/accounts.h"

#include "online/wire.h"
#include "server/names.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <charconv>
#include <climits>

namespace pellix::server {

namespace w = pellix::wire;
using namespace replies;

namespace {

constexpr int kAvatarCount = 20;
constexpr std::size_t kMaxDeviceId = 256;

// Texts that the profile screen shows as they come.
constexpr const char* kNameInvalidFa =
    "نام کاربری باید 4 تا 20 حرف باشد و فقط حروف فارسی یا انگلیسی، اعداد، _ و یک فاصله میان کلمه‌ها داشته باشد";
constexpr const char* kNameTakenFa = "این نام کاربری قبلا انتخاب شده است";
constexpr const char* kAvatarInvalidFa = "تصویر انتخاب شده معتبر نیست";
constexpr const char* kNoAccountFa = "حساب کاربری پیدا نشد";
constexpr const char* kOtherDeviceFa = "این حساب متعلق به این دستگاه نیست";

std::string device_hash(const std::string& salt, const std::string& device) { return secret::salted_sha256(salt, device); }

bool device_matches(const AccountRow& a, const std::string& device) {
  return secret::same(device_hash(a.device_salt, device), a.device_hash);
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

}  // namespace


Accounts::Accounts(const Settings& settings, Storage& storage, const Clock& clock, const Log& log, Leaderboard& board,
                   const std::unique_ptr<WriteBehind>& writes)
    : settings_(settings), storage_(storage), clock_(clock), log_(log), board_(board), writes_(writes),
      shared_(storage.shared()) {}

void Accounts::load() {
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
}

bool Accounts::remembered(const Account& a, const std::string& device) {
  const std::string& v = a.verified_device;
  return !v.empty() && v.size() == device.size() && CRYPTO_memcmp(v.data(), device.data(), v.size()) == 0;
}

std::optional<PlayerInfo> Accounts::authenticate(const RequestContext& ctx, const Query& q, Reply& refused,
                                                  bool unknown_is_not_registered) {
  const std::string* user = q.find("username");
  const std::string* device = q.find("deviceid");
  if (!user || !device || device->empty() || device->size() > kMaxDeviceId) {
    refused = ctx.over_address_rate() ? too_many() : bad(user ? "deviceid is needed" : "username is needed");
    return std::nullopt;
  }
  const std::string key = name_key(*user);
  {
    std::shared_lock lock(mu_);
    auto it = by_name_.find(key);
    if (it == by_name_.end() && key != *user) it = by_name_.find(*user);
    if (it == by_name_.end()) {
      lock.unlock();
      if (ctx.over_address_rate()) {
        refused = too_many();
      } else if (auto r = fetch_first(ctx, *user)) {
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
      refused = ctx.over_address_rate() ? too_many() : forbidden();
      return std::nullopt;
    }
  }
  // Remembered so that the next poll compares instead of hashing.
  std::unique_lock lock(mu_);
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

std::optional<PlayerInfo> Accounts::lookup(std::string_view name) {
  const std::string key = name_key(name);
  std::shared_lock lock(mu_);
  auto it = by_name_.find(key);
  if (it == by_name_.end() && key != name) it = by_name_.find(std::string(name));
  if (it == by_name_.end()) return std::nullopt;
  const AccountRow& a = accounts_.at(it->second).row;
  return PlayerInfo{a.id, a.name, a.avatar};
}

std::optional<Reply> Accounts::fetch_first(const RequestContext& ctx, std::string_view name, int kind) {
  if (!shared_ || ctx.waited(kind)) return std::nullopt;
  {
    const std::string key = name_key(name);
    std::shared_lock lock(mu_);
    // Learnt from the other node's notice since the caller missed it: handled again, without a read, so that
    // the caller's miss does not stand.
    if (by_name_.count(key) || by_name_.count(std::string(name)))
      return ctx.wait_then_again(kind, "find an account", [] {});
  }
  return ctx.wait_then_again(kind, "read an account from the store",
                             [this, name = std::string(name)] {
                               if (auto row = storage_.load_account(name)) learn(std::move(*row));
                             });
}

std::optional<PlayerInfo> Accounts::fetch(std::int64_t id) {
  {
    std::shared_lock lock(mu_);
    auto it = accounts_.find(id);
    if (it != accounts_.end()) return PlayerInfo{it->second.row.id, it->second.row.name, it->second.row.avatar};
  }
  // Signed up on another node a moment ago: its notice has not come yet.
  auto row = storage_.load_account(id);
  if (!row) return std::nullopt;
  PlayerInfo info{row->id, row->name, row->avatar};
  learn(std::move(*row));
  return info;
}

void Accounts::learn(AccountRow row) {
  std::unique_lock lock(mu_);
  learn_locked(std::move(row));
}

void Accounts::learn_all(std::vector<AccountRow> rows) {
  std::unique_lock lock(mu_);
  for (auto& a : rows) learn_locked(std::move(a));
}

void Accounts::count_result(const ResultRow& r) {
  std::unique_lock lock(mu_);
  if (r.winner) {
    if (auto it = accounts_.find(*r.winner); it != accounts_.end()) ++it->second.row.wins;
  }
  if (auto it = accounts_.find(r.loser); it != accounts_.end()) ++it->second.row.losses;
}

void Accounts::note_opponents(std::int64_t a, std::int64_t b) {
  constexpr std::size_t kOpponents = 8;
  const std::int64_t players[2] = {a, b};
  std::unique_lock lock(mu_);
  for (std::size_t i = 0; i < 2; ++i) {
    auto it = accounts_.find(players[i]);
    if (it == accounts_.end()) continue;
    auto& o = it->second.opponents;
    o.erase(std::remove(o.begin(), o.end(), players[1 - i]), o.end());
    o.push_back(players[1 - i]);
    if (o.size() > kOpponents) o.erase(o.begin());
  }
}

bool Accounts::played(std::int64_t a, std::int64_t b) {
  std::shared_lock lock(mu_);
  auto it = accounts_.find(a);
  if (it == accounts_.end()) return false;
  const auto& o = it->second.opponents;
  return std::find(o.begin(), o.end(), b) != o.end();
}

std::optional<std::pair<std::string, std::int64_t>> Accounts::shown(std::int64_t id) {
  std::shared_lock lock(mu_);
  auto it = accounts_.find(id);
  if (it == accounts_.end()) return std::nullopt;
  return std::make_pair(it->second.row.name, it->second.row.avatar);
}

std::int64_t Accounts::wins_of(std::int64_t id) {
  std::shared_lock lock(mu_);
  return accounts_.at(id).row.wins;
}

std::size_t Accounts::size() {
  std::shared_lock lock(mu_);
  return accounts_.size();
}

void Accounts::learn_locked(AccountRow row) {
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
  if (a.row.device_hash != row.device_hash) {
    // Moved with a transfer code on another node: the old device is told so at its login here too.
    a.verified_device.clear();
    transfers_.moved(MovedDevice{a.row.id, a.row.device_salt, a.row.device_hash});
  }
  a.row = std::move(row);
}

void Accounts::forget(std::int64_t id, const std::string& key) {
  std::unique_lock lock(mu_);
  if (auto it = by_name_.find(key); it != by_name_.end() && it->second == id) by_name_.erase(it);
  accounts_.erase(id);
}

std::int64_t Accounts::new_id() {
  std::lock_guard lock(id_mu_);
  if (shared_ && next_id_ >= id_block_end_) {
    next_id_ = storage_.reserve_ids();
    id_block_end_ = next_id_ + Storage::kIdBlock;
  }
  return next_id_++;
}

Reply Accounts::profile(const RequestContext& ctx, const Query& q) {
  const std::string* user = q.find("username");
  if (!user) return bad("username is needed");
  auto me = lookup(*user);
  if (!me) return fetch_first(ctx, *user).value_or(text("UnknownUser"));
  std::shared_lock lock(mu_);
  const AccountRow& a = accounts_.at(me->id).row;
  w::JsonProfileResponse r;
  r.type = w::kProfile;
  r.maxLevel = a.max_level;
  r.winGames = a.wins;
  r.loseGames = a.losses;
  return json(w::dump_record(r));
}

Reply Accounts::registration(const RequestContext& ctx, const Query& q) {
  const std::string* type = q.find("type");
  const std::string* user = q.find("username");
  const std::string* device = q.find("deviceid");
  if (!type || !user || (*type != w::kRegister && *type != w::kUpdate) || !device || device->empty() ||
      device->size() > kMaxDeviceId) {
    if (ctx.over_address_rate()) return too_many();
    if (!type || !user) return bad("type and username are needed");
    if (*type != w::kRegister && *type != w::kUpdate) return bad("unknown type");
    return bad("deviceid is needed");
  }

  if (*type == w::kRegister) {
    if (ctx.over_address_rate()) return too_many();
    if (ctx.over_signup_rate()) return too_many();
    if (!valid_user_name(*user)) return text("InvalidName");
    if (auto r = fetch_first(ctx, *user)) return std::move(*r);
    const std::string key = name_key(*user);
    const std::int64_t id = new_id();
    std::unique_lock lock(mu_);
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
    const std::uint64_t ticket = writes().push(Write(std::move(n)));
    accounts_.emplace(a.id, Account{std::move(a), {}, ticket, {}});
    Reply r = confirmed(text(std::string(w::kRegisterSuccess) + "|" + std::to_string(settings_.register_gift)), ticket);
    // Another node signed the name up first: the store refused this one.
    r.finish = [this, id, key, outcome](Reply& out) {
      if (outcome->load() != kRefused) return;
      forget(id, key);
      out.body = "NameTaken";
    };
    return r;
  }

  const std::string* new_name = q.find("newusername");
  auto avatar = parse_int(q.find("avatar"));
  if (!new_name || !avatar) return ctx.over_address_rate() ? too_many() : bad("newusername and avatar are needed");
  if (*avatar < 0 || *avatar >= kAvatarCount) return ctx.over_address_rate() ? too_many() : text(kAvatarInvalidFa);
  auto me = lookup(*user);
  if (!me) return ctx.over_address_rate() ? too_many() : fetch_first(ctx, *user).value_or(text(kNoAccountFa));
  if (*new_name != me->name) {
    if (auto r = fetch_first(ctx, *new_name)) return std::move(*r);
  }
  std::unique_lock lock(mu_);
  Account& a = accounts_.at(me->id);
  if (!remembered(a, *device) && !device_matches(a.row, *device))
    return ctx.over_address_rate() ? too_many() : text(kOtherDeviceFa, 403);
  if (ctx.over_player_rate(a.row.id)) return too_many();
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
  a.ticket = writes().push(Write(std::move(rw)));
  const std::uint64_t ticket = a.ticket;
  const std::int64_t id = a.row.id;
  lock.unlock();
  board_.touch();
  Reply r = confirmed(text(std::string(w::kUpdateSuccess)), ticket);
  // Another node gave the name to someone else first: the old name stands.
  r.finish = [this, id, old_name, new_key, outcome](Reply& out) {
    if (outcome->load() != kRefused) return;
    {
      std::unique_lock relock(mu_);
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

Reply Accounts::login(const RequestContext& ctx, const Query& q) {
  const std::string* user = q.find("username");
  const std::string* device = q.find("deviceid");
  auto version = parse_int(q.find("versioncode"));
  auto coins = parse_int(q.find("usercoin"));
  auto max_level = parse_int(q.find("usermaxlevel"));
  auto refuse = [&ctx](Reply r) { return ctx.over_address_rate() ? too_many() : std::move(r); };
  if (!user || !device || device->empty() || device->size() > kMaxDeviceId)
    return refuse(bad("username and deviceid are needed"));
  if (!version || !coins || !max_level) return refuse(bad("versioncode, usercoin and usermaxlevel must be integers"));
  // The game keeps both in an int. Its balance can fall below 0 after an invitation's fee, which is
  // recorded as 0 rather than refusing the login.
  if (*coins < INT_MIN || *coins > INT_MAX) return refuse(bad("usercoin out of range"));
  if (*max_level < 0 || *max_level > settings_.last_level) return refuse(bad("usermaxlevel out of range"));

  auto me = lookup(*user);
  if (!me) {
    if (ctx.over_address_rate()) return too_many();
    return fetch_first(ctx, *user).value_or(text("LoginRefused", 403));
  }
  std::uint64_t ticket = 0;
  Outcome gift_due = make_outcome();
  {
    std::unique_lock lock(mu_);
    Account& a = accounts_.at(me->id);
    if (!remembered(a, *device)) {
      if (!device_matches(a.row, *device)) {
        if (transfers_.moved_from(a.row.id, *device)) return text(std::string(w::kAccountMoved), 410);
        return ctx.over_address_rate() ? too_many() : text("LoginRefused", 403);
      }
      a.verified_device = *device;
    }
    if (ctx.over_player_rate(a.row.id)) return too_many();
    a.row.coins = std::max<std::int64_t>(0, *coins);
    a.row.max_level = *max_level;
    // The store says whether today's gift is still due: another node may have paid it.
    a.row.last_gift_day = clock_.local_day();
    a.ticket = writes().push(Write(LoginWrite{a.row.id, a.row.coins, a.row.max_level, a.row.last_gift_day, gift_due}));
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

Reply Accounts::transfer(const RequestContext& ctx, const Query& q) {
  const std::string* type = q.find("type");
  const std::string* user = q.find("username");
  const std::string* device = q.find("deviceid");
  const std::string* code = q.find("code");
  // A wrong code counts against the address as a wrong identifier does, also after the store was read.
  auto refuse = [&ctx](Reply r) { return ctx.over_address_rate_now() ? too_many() : std::move(r); };
  if (!type || !user || !device || device->empty() || device->size() > kMaxDeviceId)
    return refuse(bad("type, username and deviceid are needed"));
  const bool make = *type == w::kMakeCode;
  if (!make && (*type != w::kUseCode || !code)) return refuse(bad(code ? "unknown type" : "code is needed"));
  const Reply wrong = make ? text("LoginRefused", 403) : text(std::string(w::kWrongCode), 403);
  auto me = lookup(*user);
  if (!me) {
    if (auto r = fetch_first(ctx, *user)) return std::move(*r);
    return refuse(wrong);
  }
  const std::int64_t now = clock_.unix_seconds();
  if (make) {
    std::unique_lock lock(mu_);
    Account& a = accounts_.at(me->id);
    if (!remembered(a, *device)) {
      if (!device_matches(a.row, *device)) {
        if (transfers_.moved_from(a.row.id, *device)) return text(std::string(w::kAccountMoved), 410);
        return refuse(wrong);
      }
      a.verified_device = *device;
    }
    if (ctx.over_player_rate(a.row.id)) return too_many();
    TransferCode row;
    const std::string made = transfers_.make(a.row.id, now, settings_.transfer_valid_seconds, row);
    a.ticket = writes().push(Write(std::move(row)));
    return confirmed(text(std::string(w::kTransferCode) + "|" + made), a.ticket);
  }
  if (shared_ && !ctx.waited(RequestContext::kCodeRead)) {
    // The code may have been made, or replaced, on another node: the store's is the one that holds.
    return ctx.wait_then_again(RequestContext::kCodeRead, "read a transfer code from the store",
                               [this, id = me->id] { transfers_.learn(id, storage_.load_transfer_code(id)); });
  }
  const bool digits = code->size() == TransferBook::kDigits &&
                      std::all_of(code->begin(), code->end(), [](char ch) { return ch >= '0' && ch <= '9'; });
  std::string code_hash;
  TransferCode drop;
  const auto verdict = digits ? transfers_.check(me->id, *code, now, code_hash, drop) : TransferBook::Check::Wrong;
  if (verdict == TransferBook::Check::Dropped) writes().push(Write(std::move(drop)));
  if (verdict != TransferBook::Check::Right) return refuse(wrong);

  const std::string salt = random_hex(16);
  const std::string new_hash = device_hash(salt, *device);
  Outcome outcome = make_outcome();
  MovedDevice from{me->id, {}, {}};
  std::uint64_t ticket = 0;
  {
    std::unique_lock lock(mu_);
    Account& a = accounts_.at(me->id);
    from.device_salt = a.row.device_salt;
    from.device_hash = a.row.device_hash;
    a.ticket = ticket = writes().push(Write(TransferWrite{me->id, code_hash, salt, new_hash, outcome}));
  }
  Reply r = confirmed(text(""), ticket);
  // Moved in memory only once the store has: a code used up on another node meanwhile moves nothing.
  r.finish = [this, from, salt, new_hash, device = *device, outcome](Reply& out) {
    std::unique_lock lock(mu_);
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

}  // namespace pellix::server
