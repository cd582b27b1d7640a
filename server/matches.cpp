#include "server/matches.h"

#include "online/wire.h"
#include "server/names.h"

#include <algorithm>
#include <random>

namespace pellix::server {

namespace w = pellix::wire;
using namespace replies;

namespace {

constexpr std::size_t kMaxMessageUnits = 200;
constexpr std::size_t kMaxBoard = 100;  // 9 rows of 9 cells and a row end
// A running match whose polls change nothing is written this often all the same.
constexpr auto kRewriteRunning = std::chrono::seconds(60);

bool valid_board(const std::string& tbl) {
  return tbl.size() <= kMaxBoard && std::all_of(tbl.begin(), tbl.end(), [](char c) { return c >= '0' && c <= '3'; });
}

std::size_t pick(std::size_t n) {
  thread_local std::mt19937_64 rng{std::random_device{}()};
  return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng);
}

std::int64_t steady_ms(Clock::Steady t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

}  // namespace

Matches::Matches(const Settings& settings, std::vector<Level> levels, Storage& storage, const Clock& clock,
                 const Log& log, Accounts& accounts, const std::unique_ptr<WriteBehind>& writes)
    : settings_(settings), levels_(std::move(levels)), storage_(storage), clock_(clock), log_(log),
      accounts_(accounts), writes_(writes), shared_(storage.shared()), node_(storage.node()) {
  for (std::size_t i = 0; i < levels_.size(); ++i) {
    level_index_.emplace(levels_[i].levelID, i);
    words_.push_back(word_cells(levels_[i].rowCol, levels_[i].tbl));
  }
}

void Matches::renew_lease() {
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

bool Matches::held(const Game& g, Clock::Steady now) const {
  if (!g.owned) return false;
  if (!shared_) return true;
  if (now < g.confirmed + settings_.match_lease) return true;
  return g.lease_gen == lease_gen_.load() && steady_ms(now) < lease_until_.load();
}

std::optional<Reply> Matches::take_first(const RequestContext& ctx, const std::string& game_id) {
  if (!shared_ || ctx.waited(RequestContext::kTaken)) return std::nullopt;
  return ctx.wait_then_again(RequestContext::kTaken, "take a match over from the store",
                             [this, game_id] { take_over(game_id); });
}

void Matches::take_over(const std::string& game_id) {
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

std::optional<Matches::Game> Matches::game_of(const MatchRow& m) {
  auto level = level_index_.find(m.level_id);
  if (level == level_index_.end()) return std::nullopt;
  std::optional<PlayerInfo> players[2];
  for (int i = 0; i < 2; ++i) {
    players[i] = accounts_.fetch(m.players[static_cast<std::size_t>(i)]);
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

void Matches::on_notice(const std::string& game_id, std::int64_t epoch, const std::string& owner,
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

Matches::Shard& Matches::shard_for(std::string_view game_id) {
  return shards_[std::hash<std::string_view>{}(game_id) % shards_.size()];
}

MatchRow Matches::row_of(const Game& g) const {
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

void Matches::mark(Shard& s, Game& g) {
  if (g.dirty) return;
  g.dirty = true;
  s.dirty.push_back(g.id);
  writes().poke();
}

void Matches::collect(std::vector<Write>& out) {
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

void Matches::put_game(Game g) {
  const auto deadline = g.last + (g.state == GameState::Running ? settings_.idle_game : settings_.keep_finished);
  Shard& s = shard_for(g.id);
  std::lock_guard lock(s.mu);
  s.deadlines.emplace(deadline, g.id);
  std::string id = g.id;
  s.games.emplace(std::move(id), std::move(g));
}

void Matches::decide(Shard&, Game& g, int winner, int loser, bool left) {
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
  g.ticket = writes().push(std::move(rows));
}

std::optional<std::string> Matches::take_board(Game& g, std::size_t side, const std::string& tbl,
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

std::string Matches::game_record(const Game& g, int me, std::string_view type) const {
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

Reply Matches::game(const RequestContext& ctx, const Query& q, const PlayerInfo& me, bool leaving) {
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
    if (auto r = take_first(ctx, *gid)) return std::move(*r);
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
    return confirmed(json(w::dump_record(r)), writes().push(row_of(g)));
  }
  if (keep) {
    g.written = now;
    mark(s, g);
  }
  return json(w::dump_record(r));
}

void Matches::load(const Seat& seat) {
  const std::int64_t unix_now = clock_.unix_seconds();
  std::size_t loaded = 0;
  for (auto& m : storage_.load_matches()) {
    const auto age = std::chrono::seconds(std::max<std::int64_t>(0, unix_now - m.updated_at));
    const auto limit = m.state == GameState::Running ? settings_.idle_game : settings_.keep_finished;
    // Time spent down counts for nobody: both sides start afresh on the silence rule.
    std::optional<Game> loaded_game = age > limit ? std::nullopt : game_of(m);
    if (!loaded_game) {
      writes().push(MatchGone{m.game_id, m.epoch});
      continue;
    }
    Game g = std::move(*loaded_game);
    for (std::size_t i = 0; i < 2; ++i)
      seat(g.players[i], g.id, g.state == GameState::Running, !g.reported[i] && g.state == GameState::Running);
    put_game(std::move(g));
    ++loaded;
  }
  if (loaded > 0 && log_) log_(std::to_string(loaded) + " matches taken up again");
}

void Matches::sweep(Clock::Steady now) {
  constexpr int kChunk = 1000;  // items per hold of a lock, so requests never wait long behind a sweep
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
          if (owned) writes().push(MatchGone{id, epoch});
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
}

void Matches::start(const std::string& id, const PlayerInfo& a, const PlayerInfo& b) {
  const auto now = clock_.steady();
  Game g;
  g.id = id;
  g.confirmed = now;
  g.lease_gen = lease_gen_.load();
  g.level = pick(levels_.size());
  g.players = {a, b};
  g.last = now;
  g.last_report = {now, now};
  MatchRow first = row_of(g);
  first.fresh = true;
  g.ticket = writes().push(std::move(first));  // the record that starts it is a promise
  put_game(std::move(g));
}

void Matches::leave(const std::string& game_id, std::int64_t player) {
  Shard& s = shard_for(game_id);
  std::lock_guard lock(s.mu);
  auto it = s.games.find(game_id);
  if (it == s.games.end() || it->second.state != GameState::Running) return;
  const int me = it->second.players[0].id == player ? 0 : 1;
  if (it->second.owned) {
    decide(s, it->second, 1 - me, me, true);
  } else {
    writes().push(MatchLeave{game_id, me});  // its owner decides it
  }
}

Matches::Owed Matches::owed(const std::string& game_id, std::int64_t player) {
  Shard& s = shard_for(game_id);
  std::lock_guard lock(s.mu);
  auto it = s.games.find(game_id);
  if (it != s.games.end() && it->second.state == GameState::Running) {
    Game& g = it->second;
    const auto me = static_cast<std::size_t>(g.players[0].id == player ? 0 : 1);
    if (!g.reported[me]) {
      g.told[me] = true;
      return Owed{game_record(g, static_cast<int>(me), w::kShowGame), g.ticket, false};
    }
    if (clock_.steady() - g.last_report[me] < settings_.busy_window) return Owed{{}, 0, true};
  }
  return {};
}

Reply Matches::accepted(const std::string& game_id) {
  Shard& s = shard_for(game_id);
  std::lock_guard glock(s.mu);
  auto g = s.games.find(game_id);
  if (g == s.games.end() || g->second.state == GameState::Canceled) return text(std::string(w::kCanceled));
  g->second.told[1] = true;
  return confirmed(json(game_record(g->second, 1, w::kShowAcceptedGame)), g->second.ticket);
}

Reply Matches::walk_away(const std::string& id, std::int64_t player, Reply r) {
  Shard& s = shard_for(id);
  std::lock_guard glock(s.mu);
  auto found = s.games.find(id);
  if (found != s.games.end() && found->second.state == GameState::Running) {
    Game& g = found->second;
    const int mine = g.players[0].id == player ? 0 : 1;
    const auto mi = static_cast<std::size_t>(mine);
    if (g.reported[mi]) return r;
    if (!g.reported[0] && !g.reported[1] && !(g.told[0] && g.told[1])) {
      // Called off wherever it is now: another node may have taken it over for the other player.
      s.games.erase(found);
      writes().push(MatchGone{id, 0});
    } else if (g.owned) {
      decide(s, g, 1 - mine, mine, true);
      return on_result(std::move(r), g.ticket, g.result);
    } else {
      writes().push(MatchLeave{id, mine});  // its owner decides it
    }
  }
  return r;
}

std::optional<std::string> Matches::recall(std::int64_t player) {
  auto m = storage_.owed_match(player);
  return m ? shadow(*m) : std::nullopt;
}

std::optional<std::string> Matches::shadow(const MatchRow& m) {
  std::optional<Game> g = game_of(m);
  if (!g) return std::nullopt;
  g->owned = false;  // a shadow: its owner, if any, is wherever its id is routed
  const std::string id = g->id;
  Shard& s = shard_for(id);
  std::lock_guard glock(s.mu);
  if (!s.games.count(id)) {
    s.deadlines.emplace(g->last + settings_.idle_game, id);
    s.games.emplace(id, std::move(*g));
  }
  return id;
}

Matches::Fresh Matches::fresh(std::int64_t me) {
  Fresh f;
  f.asked = clock_.steady();
  f.lease_gen = lease_gen_.load();
  f.row.game_id = random_hex(16);
  f.row.level_id = levels_[pick(levels_.size())].levelID;
  f.row.players = {0, me};
  f.row.updated_at = clock_.unix_seconds();
  return f;
}

std::optional<Matches::Turn> Matches::adopt(const Fresh& f, const MatchRow& m, std::int64_t me, bool began) {
  std::optional<Game> g = game_of(m);
  if (!g) {
    if (log_) log_("match " + m.game_id.substr(0, 8) + "... names a level or player this node does not know");
    return std::nullopt;
  }
  Turn t{m.game_id, g->players[g->players[0].id == me ? 1 : 0], began};
  if (!began) {
    shadow(m);
    return t;
  }
  // Begun here, its row stored with the pairing: this node owns it from the moment it asked.
  g->confirmed = f.asked;
  g->lease_gen = f.lease_gen;
  put_game(std::move(*g));
  return t;
}

std::optional<Matches::Turn> Matches::queue_turn(const PlayerInfo& me, bool withdraw) {
  const Fresh f = fresh(me.id);
  auto turn = storage_.queue_poll(me.id, f.row, settings_.poll_timeout, withdraw);
  if (turn.kind == Storage::QueueTurn::Kind::Waiting || !turn.match) return std::nullopt;
  return adopt(f, *turn.match, me.id, turn.kind == Storage::QueueTurn::Kind::Paired);
}

std::optional<std::string> Matches::unqueue(std::int64_t player) {
  auto m = storage_.leave_queue(player);
  return m ? shadow(*m) : std::nullopt;
}

void Matches::forget(const std::string& game_id) {
  Shard& s = shard_for(game_id);
  std::lock_guard lock(s.mu);
  s.games.erase(game_id);
}

Matches::Counts Matches::counts() {
  Counts c;
  for (auto& s : shards_) {
    std::lock_guard lock(s.mu);
    c.games += s.games.size();
    for (const auto& [id, g] : s.games) c.running += g.owned && g.state == GameState::Running ? 1 : 0;
  }
  return c;
}

}  // namespace pellix::server
