#include "server/memory_storage.h"

namespace pellix::server {

std::vector<AccountRow> MemoryStorage::load_accounts() {
  std::lock_guard lock(mu_);
  std::vector<AccountRow> out;
  for (const auto& [id, a] : accounts_) out.push_back(a);
  return out;
}

std::vector<MatchRow> MemoryStorage::load_matches() {
  std::lock_guard lock(mu_);
  std::vector<MatchRow> out;
  for (const auto& [id, m] : matches_) out.push_back(m);
  return out;
}

std::vector<DayScore> MemoryStorage::load_day_scores(std::int64_t day) {
  std::lock_guard lock(mu_);
  std::map<std::int64_t, DayScore> by;
  for (const auto& [id, r] : results_) {
    if (r.day != day || !r.winner) continue;
    DayScore& d = by[*r.winner];
    if (d.wins == 0 || r.finished_at < d.first_win_at) d.first_win_at = r.finished_at;
    d.account_id = *r.winner;
    ++d.wins;
  }
  std::vector<DayScore> out;
  for (const auto& [id, d] : by) out.push_back(d);
  return out;
}

bool MemoryStorage::apply(const std::vector<Write>& batch, std::string& error) {
  std::lock_guard lock(mu_);
  if (failing_) {
    error = "store is failing";
    return false;
  }
  for (const auto& w : batch) {
    if (const auto* a = std::get_if<AccountRow>(&w)) {
      accounts_[a->id] = *a;
    } else if (const auto* r = std::get_if<ResultRow>(&w)) {
      results_.emplace(r->game_id, *r);
    } else if (const auto* m = std::get_if<MatchRow>(&w)) {
      matches_[m->game_id] = *m;
    } else {
      matches_.erase(std::get<MatchGone>(w).game_id);
    }
  }
  return true;
}

void MemoryStorage::set_failing(bool failing) {
  std::lock_guard lock(mu_);
  failing_ = failing;
}

}  // namespace pellix::server
