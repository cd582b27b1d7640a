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

Leaderboard::Ranking& Leaderboard::ranking(std::optional<std::int64_t> day) { return day ? days_[*day] : total_; }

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

void Leaderboard::touch() {
  std::lock_guard lock(mu_);
  ++version_;
}

std::string Leaderboard::board(std::optional<std::int64_t> day, const Lookup& lookup) {
  std::lock_guard lock(mu_);
  auto& cached = rendered_[day];
  if (cached.first == version_ && version_ != 0) return cached.second;
  std::vector<wire::BoardRow> rows;
  auto found = day ? days_.find(*day) : days_.end();
  const Ranking* r = day ? (found == days_.end() ? nullptr : &found->second) : &total_;
  if (r) {
    for (const auto& [neg, tie, id] : r->ranked) {
      if (static_cast<int>(rows.size()) >= rows_) break;
      if (auto who = lookup(id)) rows.push_back(wire::BoardRow{who->first, who->second, std::to_string(-neg)});
    }
  }
  cached = {version_, wire::build_board(rows)};
  if (rendered_.size() > 8) {
    // Old days' renderings are no longer asked for.
    auto keep = cached;
    rendered_.clear();
    rendered_[day] = std::move(keep);
    return rendered_[day].second;
  }
  return cached.second;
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

}  // namespace pellix::server
