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

Transfers MemoryStorage::load_transfers() {
  std::lock_guard lock(mu_);
  Transfers out;
  for (const auto& [id, c] : codes_) out.codes.push_back(c);
  for (const auto& [id, m] : moved_) out.moved.push_back(m);
  return out;
}

bool MemoryStorage::apply(const std::vector<Write>& batch, std::string& /*error*/) {
  std::lock_guard lock(mu_);
  std::vector<std::pair<Outcome, bool>> settled;
  for (const auto& w : batch) {
    if (const auto* a = std::get_if<AccountRow>(&w)) {
      accounts_[a->id] = *a;
    } else if (const auto* n = std::get_if<NewAccount>(&w)) {
      settled.emplace_back(n->outcome, accounts_.emplace(n->row.id, n->row).second);
    } else if (const auto* l = std::get_if<LoginWrite>(&w)) {
      auto it = accounts_.find(l->id);
      const bool due = it != accounts_.end() && it->second.last_gift_day != l->day;
      if (it != accounts_.end()) {
        it->second.coins = l->coins;
        it->second.max_level = l->max_level;
        it->second.last_gift_day = l->day;
      }
      settled.emplace_back(l->outcome, due);
    } else if (const auto* r = std::get_if<RenameWrite>(&w)) {
      auto it = accounts_.find(r->id);
      if (it != accounts_.end()) {
        it->second.name = r->name;
        it->second.avatar = r->avatar;
      }
      settled.emplace_back(r->outcome, it != accounts_.end());
    } else if (const auto* res = std::get_if<ResultRow>(&w)) {
      if (results_.emplace(res->game_id, *res).second) {
        if (res->winner) {
          if (auto it = accounts_.find(*res->winner); it != accounts_.end()) ++it->second.wins;
        }
        if (auto it = accounts_.find(res->loser); it != accounts_.end()) ++it->second.losses;
      }
      settled.emplace_back(res->outcome, true);
    } else if (const auto* m = std::get_if<MatchRow>(&w)) {
      matches_[m->game_id] = *m;
    } else if (const auto* g = std::get_if<MatchGone>(&w)) {
      matches_.erase(g->game_id);
    } else if (const auto* c = std::get_if<TransferCode>(&w)) {
      if (c->hash.empty()) codes_.erase(c->account_id);
      else codes_[c->account_id] = *c;
    } else if (const auto* t = std::get_if<TransferWrite>(&w)) {
      auto code = codes_.find(t->account_id);
      auto it = accounts_.find(t->account_id);
      const bool held = code != codes_.end() && code->second.hash == t->code_hash && it != accounts_.end();
      if (held) {
        codes_.erase(code);
        moved_[t->account_id] = MovedDevice{t->account_id, it->second.device_salt, it->second.device_hash};
        it->second.device_salt = t->device_salt;
        it->second.device_hash = t->device_hash;
      }
      settled.emplace_back(t->outcome, held);
    }
  }
  for (auto& [outcome, done] : settled) settle(outcome, done);
  return true;
}

}  // namespace pellix::server
