// Online wins in memory, ranked as they change, so a leaderboard request costs about a poll.
#pragma once

#include "server/storage.h"

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace pellix::server {

class Leaderboard {
 public:
  // A player's name and avatar as the board shows them; nullopt for an account that is gone.
  using Lookup = std::function<std::optional<std::pair<std::string, std::int64_t>>(std::int64_t id)>;

  explicit Leaderboard(int rows) : rows_(rows) {}

  void load_total(std::int64_t id, std::int64_t wins);
  void load_day(std::int64_t day, const std::vector<DayScore>& scores);
  // The days a request may ask for (yesterday and today), as the store holds them; throws StorageError.
  static std::vector<std::pair<std::int64_t, std::vector<DayScore>>> stored_days(Storage& storage, std::int64_t today);
  // A win the store has taken, counted here (a store of one node).
  void add_win(std::int64_t id, std::int64_t day, std::int64_t at);
  // A score as the shared store counted it. Scores only grow, so a notice older than what is known (it
  // may arrive after a reload that already holds it) changes nothing.
  void raise(std::int64_t id, std::optional<std::int64_t> day, std::int64_t wins, std::int64_t first_win_at);
  // Everything again from the store, dropping what it does not hold: all-time wins and the given days.
  void reload(const std::vector<std::pair<std::int64_t, std::int64_t>>& totals,
              const std::vector<std::pair<std::int64_t, std::vector<DayScore>>>& days);
  // A name or avatar changed: rendered boards are stale.
  void touch();

  // The board text of one day (or all time when day is empty) and the player's own score. `lookup` is
  // called without the board's lock held, so it may take locks that are taken before it.
  std::string board(std::optional<std::int64_t> day, const Lookup& lookup);
  std::int64_t score_of(std::int64_t id, std::optional<std::int64_t> day);
  // The leaderboard record: the board of one day (or all time) and the player's own score (0 for nobody).
  std::string record(std::optional<std::int64_t> day, const Lookup& lookup, std::optional<std::int64_t> player);

 private:
  // Ranked by more wins, then the earlier first win (days) or the older account (all time).
  using Key = std::tuple<std::int64_t, std::int64_t, std::int64_t>;  // -wins, tie-break, id
  struct Ranking {
    std::unordered_map<std::int64_t, std::pair<std::int64_t, std::int64_t>> score;  // id -> wins, tie-break
    std::set<Key> ranked;
    void set(std::int64_t id, std::int64_t wins, std::int64_t tie);
  };
  void forget_old_days(std::int64_t today);

  int rows_;
  std::mutex mu_;
  Ranking total_;
  std::map<std::int64_t, Ranking> days_;
  std::uint64_t version_ = 0;
  std::map<std::optional<std::int64_t>, std::pair<std::uint64_t, std::string>> rendered_;
};

}  // namespace pellix::server
