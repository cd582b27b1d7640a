#include "server/game_server.h"

#include "online/wire.h"

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace pellix::server {

namespace w = pellix::wire;
using namespace replies;

namespace {
constexpr int kLeaderboardRows = 100;
}  // namespace

GameServer::GameServer(Settings settings, std::vector<Level> levels, Storage& storage, const Clock& clock, Log log)
    : settings_(std::move(settings)), storage_(storage), clock_(clock), log_(std::move(log)),
      shared_(storage.shared()), node_(storage.node()), limiter_(std::chrono::minutes(2)),
      path_{limiter_, settings_.limits, clock_, log_,
            [this](std::string_view target, std::string_view peer, int waited) { return handle(target, peer, waited); }},
      board_(kLeaderboardRows), accounts_(settings_, storage_, clock_, log_, board_, writes_),
      matches_(settings_, std::move(levels), storage_, clock_, log_, accounts_, writes_),
      lobby_(settings_, clock_, storage_, accounts_, matches_) {
  accounts_.load();
  for (auto& [day, scores] : Leaderboard::stored_days(storage_, clock_.local_day())) board_.load_day(day, scores);

  writes_ = std::make_unique<WriteBehind>(storage_, log_, [this](std::vector<Write>& out) { matches_.collect(out); });
  if (!shared_) {
    // Counted once the store has the result; a shared store tells every node, this one too, by notice.
    writes_->on_result([this](const ResultRow& r) { count_result(r); });
    matches_.load([this](const PlayerInfo& player, const std::string& game_id, bool running, bool owed) {
      lobby_.seat(player, game_id, running, owed);
    });
    return;
  }
  // Shared: matches are taken over from the store when they are first asked for here, and what other nodes
  // change comes in as notices.
  matches_.renew_lease();
  storage_.listen([this](const std::string& json) { on_notice(json); }, [this] { resync(); });
}

GameServer::~GameServer() {
  if (shared_) storage_.listen({});
  writes_.reset();
}

void GameServer::count_result(const ResultRow& r) {
  accounts_.count_result(r);
  if (r.winner) board_.add_win(*r.winner, r.day, r.finished_at);
}

void GameServer::resync() {
  // Whatever was told while the feed was down (accounts, wins of the day) is read again as a whole.
  auto rows = storage_.load_accounts();
  auto days = Leaderboard::stored_days(storage_, clock_.local_day());
  std::vector<std::pair<std::int64_t, std::int64_t>> totals;
  totals.reserve(rows.size());
  for (const auto& a : rows) totals.emplace_back(a.id, a.wins);
  accounts_.learn_all(std::move(rows));
  board_.reload(totals, days);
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
      accounts_.learn(std::move(a));
      board_.raise(id, std::nullopt, wins, id);
    } else if (kind == "w") {
      // This node's own wins too: the store counted the day's score, so the board holds settled results only.
      board_.raise(j.at("winner").get<std::int64_t>(), j.at("day").get<std::int64_t>(), j.at("wins").get<std::int64_t>(),
                   j.at("first").get<std::int64_t>());
    } else if (kind == "m" && !mine) {
      matches_.on_notice(j.at("id").get<std::string>(), j.at("epoch").get<std::int64_t>(), j.at("owner").get<std::string>(),
                         {j.at("r0").get<bool>(), j.at("r1").get<bool>()}, j.at("state").get<int>(),
                         j.at("winner").get<int>(), j.at("left").get<int>(), j.at("leave").get<int>());
    } else if (kind == "g" && !mine) {
      // Called off by the node whose player walked away before beginning.
      matches_.forget(j.at("id").get<std::string>());
    }
  } catch (const std::exception& e) {
    if (log_) log_(std::string("a notice from the store could not be read: ") + e.what());
  }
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

Reply GameServer::handle(std::string_view target, std::string_view peer) { return handle(target, peer, 0); }

Reply GameServer::handle(std::string_view target, std::string_view peer, int waited) {
  const RequestContext ctx(path_, target, peer, waited);
  auto parsed = parse_target(target);
  if (!parsed.query) return ctx.over_address_rate() ? too_many() : bad(parsed.error);
  try {
    return dispatch(ctx, *parsed.query);
  } catch (const std::exception& e) {
    if (log_) log_(std::string("request failed: ") + e.what());
    return text("ServerError", 500);
  }
}

Reply GameServer::dispatch(const RequestContext& ctx, const Query& q) {
  // A request with a valid credential counts against its player only, so that the players behind one
  // address (a carrier's NAT) never share a limit; the rest count against the address.
  const std::string& ep = q.endpoint;
  if (ep == "register.php") return accounts_.registration(ctx, q);
  if (ep == "login.php") return accounts_.login(ctx, q);
  if (ep == "transfer.php") return accounts_.transfer(ctx, q);
  const bool is_connect = ep == "connect.php";
  const bool acting = is_connect || ep == "disconnect.php" || ep == "game.php" || ep == "request.php";
  if (!acting && ctx.over_address_rate()) return too_many();
  if (ep == "profile.php") return accounts_.profile(ctx, q);
  if (ep == "leaderboard.php") return leaderboard(ctx, q);
  if (ep == "testgame.php") return testgame(ctx, q);
  if (!acting) return bad("unknown endpoint");
  Reply refused;
  auto me = accounts_.authenticate(ctx, q, refused, is_connect);
  if (!me) return refused;
  // Counted only once the credential holds, so nobody can use up another player's requests.
  if (ctx.over_player_rate(me->id)) return too_many();
  if (is_connect) return lobby_.connect(ctx, q, *me);
  if (ep == "disconnect.php") return disconnect(ctx, q, *me);
  if (ep == "game.php") return matches_.game(ctx, q, *me, false);
  return lobby_.request(ctx, q, *me);
}

Reply GameServer::disconnect(const RequestContext& ctx, const Query& q, const PlayerInfo& me) {
  const std::string* type = q.find("type");
  if (!type) return bad("type is needed");
  if (*type == w::kCancelGame) return matches_.game(ctx, q, me, true);
  if (*type != w::kCancelRequest) return bad("unknown type");
  return lobby_.cancel_request(ctx, me);
}

Reply GameServer::leaderboard(const RequestContext& ctx, const Query& q) {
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
  auto me = accounts_.lookup(*user);
  if (!me) {
    if (auto fetch = accounts_.fetch_first(ctx, *user)) return std::move(*fetch);
  }
  return json(board_.record(day, [this](std::int64_t id) { return accounts_.shown(id); },
                            me ? std::optional<std::int64_t>(me->id) : std::nullopt));
}

Reply GameServer::testgame(const RequestContext& ctx, const Query& q) {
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
  auto me = accounts_.lookup(*player);
  if (!me) return accounts_.fetch_first(ctx, *player).value_or(text("Unknown|0"));
  const std::string state = lobby_.waiting(me->id) ? "Waiting" : "Idle";
  return text(state + "|" + std::to_string(accounts_.wins_of(me->id)));
}

ServerCounts GameServer::counts() {
  ServerCounts c;
  const auto now = clock_.steady();
  c.accounts = accounts_.size();
  const Lobby::Counts lobby = lobby_.counts(now);
  c.waiting = lobby.waiting;
  c.invites = lobby.invites;
  c.presences = lobby.presences;
  const Matches::Counts matches = matches_.counts();
  c.games = matches.games;
  c.running_games = matches.running;
  c.buckets = limiter_.size();
  c.refused_plays = matches_.refused_plays();
  return c;
}

void GameServer::sweep() {
  if (shared_) matches_.renew_lease();
  const auto now = clock_.steady();
  lobby_.sweep(now);
  matches_.sweep(now);
  limiter_.sweep(now);
}

}  // namespace pellix::server
