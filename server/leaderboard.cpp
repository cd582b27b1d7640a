#include "server/leaderboard.h"

#include "online/wire.h"

namespace pellix::server {

void Leaderboard::Ranking::set(std::int64_t id, std::int64_t wins, std::int64_t tie) {
  auto it = score.find(id);
  if (it != score.end()) ranked.erase(Key{-it->second.first, it->second.second, id});
  if (wins <= 0) {
    if (it != score.end()) score.erase(it);
    return;
  }
  score[id] = {wins, tie};
  ranked.emplace(-wins, tie, id);
}

void Leaderboard::forget_old_days(std::int64_t today) {
  // Only today and yesterday are ever asked for.
  while (!days_.empty() && days_.begin()->first < today - 1) days_.erase(days_.begin());
}

void Leaderboard::load_total(std::int64_t id, std::int64_t wins) {
  std::lock_guard lock(mu_);
  total_.set(id, wins, id);
  ++version_;
}

void Leaderboard::load_day(std::int64_t day, const std::vector<DayScore>& scores) {
  std::lock_guard lock(mu_);
  Ranking& r = days_[day];
  for (const auto& s : scores) r.set(s.account_id, s.wins, s.first_win_at);
  ++version_;
}

void Leaderboard::add_win(std::int64_t id, std::int64_t day, std::int64_t at) {
  std::lock_guard lock(mu_);
  auto t = total_.score.find(id);
  total_.set(id, (t == total_.score.end() ? 0 : t->second.first) + 1, id);
  forget_old_days(day);
  Ranking& r = days_[day];
  auto d = r.score.find(id);
  if (d == r.score.end()) {
    r.set(id, 1, at);
  } else {
    r.set(id, d->second.first + 1, d->second.second);
  }
  ++version_;
}

void Leaderboard::raise(std::int64_t id, std::optional<std::int64_t> day, std::int64_t wins, std::int64_t first_win_at) {
  std::lock_guard lock(mu_);
  if (day) forget_old_days(*day);
  Ranking& r = day ? days_[*day] : total_;
  auto it = r.score.find(id);
  if (it != r.score.end() && it->second.first >= wins) return;
  r.set(id, wins, day ? first_win_at : id);
  ++version_;
}

void Leaderboard::reload(const std::vector<std::pair<std::int64_t, std::int64_t>>& totals,
                         const std::vector<std::pair<std::int64_t, std::vector<DayScore>>>& days) {
  std::lock_guard lock(mu_);
  total_ = Ranking{};
  for (const auto& [id, wins] : totals) total_.set(id, wins, id);
  for (const auto& [day, scores] : days) {
    Ranking& r = days_[day] = Ranking{};
    for (const auto& s : scores) r.set(s.account_id, s.wins, s.first_win_at);
  }
  ++version_;
}

void Leaderboard::touch() {
  std::lock_guard lock(mu_);
  ++version_;
}

std::string Leaderboard::board(std::optional<std::int64_t> day, const Lookup& lookup) {
  // Names are looked up with the board's lock released: the lookup takes the accounts lock, which is
  // taken before this one everywhere else.
  std::uint64_t version = 0;
  std::vector<wire::BoardRow> rows;
  std::unordered_set<std::int64_t> seen;
  std::optional<Key> after;
  for (;;) {
    std::vector<Key> next;
    {
      std::lock_guard lock(mu_);
      if (!after) {
        if (auto it = rendered_.find(day); it != rendered_.end() && it->second.first == version_ && version_ != 0)
          return it->second.second;
        version = version_;
      }
      auto found = day ? days_.find(*day) : days_.end();
      const Ranking* r = day ? (found == days_.end() ? nullptr : &found->second) : &total_;
      if (r) {
        const std::size_t wanted = static_cast<std::size_t>(rows_) - rows.size();
        for (auto it = after ? r->ranked.upper_bound(*after) : r->ranked.begin();
             it != r->ranked.end() && next.size() < wanted; ++it)
          next.push_back(*it);
      }
    }
    if (next.empty()) break;
    after = next.back();
    for (const auto& [neg, tie, id] : next) {
      // A player whose rank moved while the lock was let go is shown once.
      if (!seen.insert(id).second) continue;
      if (auto who = lookup(id)) rows.push_back(wire::BoardRow{who->first, who->second, std::to_string(-neg)});
    }
    if (static_cast<int>(rows.size()) >= rows_) break;
  }
  std::string text = wire::build_board(rows);
  std::lock_guard lock(mu_);
  // Drawn from the version read first: a change meanwhile leaves it stale, to be drawn again.
  auto& cached = rendered_[day];
  if (version >= cached.first) cached = {version, text};
  if (rendered_.size() > 8) {
    // Old days' renderings are no longer asked for.
    auto keep = rendered_[day];
    rendered_.clear();
    rendered_[day] = std::move(keep);
  }
  return text;
}

std::int64_t Leaderboard::score_of(std::int64_t id, std::optional<std::int64_t> day) {
  std::lock_guard lock(mu_);
  const Ranking* r = &total_;
  if (day) {
    auto it = days_.find(*day);
    if (it == days_.end()) return 0;
    r = &it->second;
  }
  auto it = r->score.find(id);
  return it == r->score.end() ? 0 : it->second.first;
}

std::vector<std::pair<std::int64_t, std::vector<DayScore>>> Leaderboard::stored_days(Storage& storage,
                                                                                     std::int64_t today) {
  std::vector<std::pair<std::int64_t, std::vector<DayScore>>> days;
  for (const std::int64_t d : {today - 1, today}) days.emplace_back(d, storage.load_day_scores(d));
  return days;
}

std::string Leaderboard::record(std::optional<std::int64_t> day, const Lookup& lookup,
                                std::optional<std::int64_t> player) {
  wire::JsonLeaderBoardResponse r;
  r.type = wire::kLeaderBoard;
  r.board = board(day, lookup);
  r.userScore = std::to_string(player ? score_of(*player, day) : 0);
  return wire::dump_record(r);
}

}  // namespace pellix::server
