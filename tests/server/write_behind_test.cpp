#include "server/write_behind.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>

using namespace pellix::server;

namespace {

// A store that fails every write while it is full.
class FlakyStorage final : public Storage {
 public:
  explicit FlakyStorage(bool full) : full(full) {}
  std::vector<AccountRow> load_accounts() override { return {}; }
  std::vector<MatchRow> load_matches() override { return {}; }
  std::vector<DayScore> load_day_scores(std::int64_t) override { return {}; }
  Transfers load_transfers() override { return {}; }
  bool apply(const std::vector<Write>& batch, std::string& error) override {
    std::lock_guard lock(mu_);
    ++tries;
    if (full) {
      error = "disk full";
      return false;
    }
    for (const auto& w : batch) {
      if (const auto* a = std::get_if<AccountRow>(&w)) stored.push_back(a->id);
      if (const auto* m = std::get_if<MatchRow>(&w)) stored.push_back(-static_cast<std::int64_t>(m->updated_at));
    }
    return true;
  }

  std::vector<std::int64_t> stored_ids() {
    std::lock_guard lock(mu_);
    return stored;
  }
  std::atomic<int> tries{0};
  std::atomic<bool> full;

 private:
  std::mutex mu_;
  std::vector<std::int64_t> stored;
};

AccountRow account(std::int64_t id) {
  AccountRow a;
  a.id = id;
  return a;
}

}  // namespace

TEST(WriteBehind, AFailedBatchIsKeptLoggedAndWrittenInOrderLater) {
  FlakyStorage store(true);
  std::vector<std::string> logged;
  std::mutex log_mu;
  {
    WriteBehind writes(
        store,
        [&](const std::string& s) {
          std::lock_guard lock(log_mu);
          logged.push_back(s);
        },
        {}, std::chrono::milliseconds(1));
    writes.push(Write(account(1)));
    writes.push({Write(account(2)), Write(account(3))});
    EXPECT_FALSE(writes.drain());
    writes.push(Write(account(4)));
    EXPECT_FALSE(writes.drain());
    EXPECT_TRUE(store.stored_ids().empty());
    store.full = false;  // space again: the kept batch goes first
    while (!writes.drain()) {
    }
  }
  EXPECT_EQ(store.stored_ids(), (std::vector<std::int64_t>{1, 2, 3, 4}));
  EXPECT_GE(store.tries.load(), 2);
  ASSERT_FALSE(logged.empty());
  EXPECT_NE(logged[0].find("disk full"), std::string::npos);
}

TEST(WriteBehind, StoppingWritesWhatIsQueued) {
  FlakyStorage store(false);
  {
    WriteBehind writes(store, nullptr);
    for (int i = 1; i <= 100; ++i) writes.push(Write(account(i)));
  }
  EXPECT_EQ(store.stored_ids().size(), 100u);
}

TEST(WriteBehind, TicketsAreAnsweredAfterTheirBatchCommitsOrFails) {
  FlakyStorage store(false);
  WriteBehind writes(store, nullptr, {}, std::chrono::milliseconds(1));
  const auto t1 = writes.push(Write(account(1)));
  EXPECT_TRUE(writes.wait(t1));
  EXPECT_EQ(store.stored_ids(), (std::vector<std::int64_t>{1}));
  std::atomic<int> told{0};
  writes.when_stored(t1, [&](bool ok) { told += ok ? 1 : 100; });  // already stored: at once
  EXPECT_EQ(told.load(), 1);

  store.full = true;
  const auto t2 = writes.push(Write(account(2)));
  EXPECT_FALSE(writes.wait(t2));  // failed once: the reply hears it, the change stays queued
  store.full = false;
  const auto t3 = writes.push(Write(account(3)));
  EXPECT_TRUE(writes.wait(t3));
  EXPECT_EQ(store.stored_ids(), (std::vector<std::int64_t>{1, 2, 3}));
}
