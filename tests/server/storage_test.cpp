// The store's contract, on every backend: the in-memory one, SQLite, and PostgreSQL (when its server
// programs are installed, on a server of the test's own). The cases a shared store alone decides (names
// by their look-alike key, matches owned by epoch, notices to other nodes) run on PostgreSQL only.
#include "harness.h"
#include "postgres_instance.h"
#include "server/memory_storage.h"
#include "server/names.h"
#include "server/postgres_storage.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

using namespace pellix::server;
using namespace pellix::server::testing;

namespace {

struct Backend {
  std::string name;
  std::function<std::unique_ptr<Storage>(const std::string& where, const std::string& node)> open;
};

class Store : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    if (GetParam() == "postgres") {
      auto& pg = PostgresInstance::shared();
      if (!pg.available()) GTEST_SKIP() << pg.why();
      where_ = pg.fresh_database();
    } else if (GetParam() == "sqlite") {
      dir_ = make_temp_dir();
      where_ = (dir_ / "store.db").string();
    }
    store = open("node-a");
  }
  void TearDown() override {
    store.reset();
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }
  // Another handle on the same store: for PostgreSQL another node, for the others the same store again.
  std::unique_ptr<Storage> open(const std::string& node) {
    if (GetParam() == "postgres") return std::make_unique<PostgresStorage>(where_, node);
    if (GetParam() == "sqlite") return std::make_unique<SqliteStorage>(where_);
    if (!memory_) memory_ = std::make_shared<MemoryStorage>();
    struct Shared final : Storage {
      std::shared_ptr<MemoryStorage> m;
      std::vector<AccountRow> load_accounts() override { return m->load_accounts(); }
      std::vector<MatchRow> load_matches() override { return m->load_matches(); }
      std::vector<DayScore> load_day_scores(std::int64_t d) override { return m->load_day_scores(d); }
      Transfers load_transfers() override { return m->load_transfers(); }
      bool apply(const std::vector<Write>& b, std::string& e) override { return m->apply(b, e); }
    };
    auto s = std::make_unique<Shared>();
    s->m = memory_;
    return s;
  }
  bool shared() const { return GetParam() == "postgres"; }

  void apply(Storage& s, std::vector<Write> batch) {
    std::string error;
    ASSERT_TRUE(s.apply(batch, error)) << error;
  }
  static AccountRow account(std::int64_t id, const std::string& name) {
    AccountRow a;
    a.id = id;
    a.name = name;
    a.device_salt = "aa";
    a.device_hash = "bb";
    a.created_at = 1'700'000'000;
    return a;
  }
  static NewAccount new_account(std::int64_t id, const std::string& name) {
    return NewAccount{account(id, name), name_key(name), make_outcome()};
  }
  static MatchRow match(const std::string& id, std::int64_t epoch = 1) {
    MatchRow m;
    m.game_id = id;
    m.level_id = "1";
    m.players = {1, 2};
    m.tbl = {"1113", "1213"};
    m.inbox = {"", "سلام \"quoted\" \\ {a,b}"};
    m.epoch = epoch;
    m.updated_at = 1'700'000'000;
    return m;
  }
  // A match's result, won by `winner`, on day 20,000.
  static ResultRow result(const std::string& game_id, std::int64_t winner, std::int64_t loser) {
    ResultRow r;
    r.game_id = game_id;
    r.winner = winner;
    r.loser = loser;
    r.day = 20'000;
    r.finished_at = 1'700'000'100;
    r.outcome = make_outcome();
    return r;
  }
  std::optional<AccountRow> find(Storage& s, std::int64_t id) {
    for (auto& a : s.load_accounts())
      if (a.id == id) return a;
    return std::nullopt;
  }

  std::unique_ptr<Storage> store;

 private:
  std::filesystem::path dir_;
  std::string where_;
  std::shared_ptr<MemoryStorage> memory_;
};

std::string backend_name(const ::testing::TestParamInfo<std::string>& p) { return p.param; }

}  // namespace

INSTANTIATE_TEST_SUITE_P(Backends, Store, ::testing::Values("memory", "sqlite", "postgres"), backend_name);

TEST_P(Store, AccountsGiftsAndCountsAreDecidedByTheStore) {
  auto first = new_account(1, "ali_1");
  auto again = new_account(1, "ali_1");
  auto second = new_account(2, "bob_2");
  apply(*store, {first, second});
  apply(*store, {again});
  EXPECT_EQ(first.outcome->load(), kDone);
  EXPECT_EQ(second.outcome->load(), kDone);
  EXPECT_EQ(again.outcome->load(), kRefused);  // the id is taken

  // The day's gift once: the stored day says so, whichever node asks.
  struct Case {
    std::int64_t day;
    int outcome;
  };
  for (const Case& c : {Case{20'000, kDone}, Case{20'000, kRefused}, Case{20'001, kDone}}) {
    LoginWrite l{1, 75, 9, c.day, make_outcome()};
    apply(*store, {l});
    EXPECT_EQ(l.outcome->load(), c.outcome) << c.day;
  }

  // A result counts once, in place, however often it is written.
  ResultRow r = result("g1", 1, 2);
  r.day = 20'001;
  MatchRow decided = match("g1");
  decided.fresh = true;
  decided.state = MatchRow::State::Won;
  decided.winner = 0;
  apply(*store, {decided, r});
  apply(*store, {decided, r});
  auto a = find(*store, 1), b = find(*store, 2);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->coins, 75);
  EXPECT_EQ(a->max_level, 9);
  EXPECT_EQ(a->last_gift_day, 20'001);
  EXPECT_EQ(a->wins, 1);
  EXPECT_EQ(b->losses, 1);
  auto scores = store->load_day_scores(20'001);
  ASSERT_EQ(scores.size(), 1u);
  EXPECT_EQ(scores[0].account_id, 1);
  EXPECT_EQ(scores[0].wins, 1);

  RenameWrite rename{2, "bob_3", name_key("bob_3"), 4, make_outcome()};
  apply(*store, {rename});
  EXPECT_EQ(rename.outcome->load(), kDone);
  EXPECT_EQ(find(*store, 2)->name, "bob_3");
  EXPECT_EQ(find(*store, 2)->avatar, 4);
}

TEST_P(Store, MatchesAreWrittenBehindAndDropped) {
  MatchRow m = match("g1");
  m.fresh = true;
  apply(*store, {m});
  m.fresh = false;
  m.tbl[0] = "2213";
  m.reported = {true, false};
  apply(*store, {m});
  auto loaded = store->load_matches();
  ASSERT_EQ(loaded.size(), 1u);
  EXPECT_EQ(loaded[0].tbl[0], "2213");
  EXPECT_EQ(loaded[0].inbox[1], m.inbox[1]);  // any text stays one value
  EXPECT_TRUE(loaded[0].reported[0]);
  apply(*store, {MatchGone{"g1", m.epoch}});
  EXPECT_TRUE(store->load_matches().empty());
}

TEST_P(Store, AFailedBatchLeavesNothingBehind) {
  if (GetParam() == "memory") GTEST_SKIP() << "the memory store fails only when told to";
  apply(*store, {new_account(1, "ali_1")});
  // The second write breaks a rule of the schema, so the first must not stay either.
  auto fresh = new_account(3, "carl_3");
  AccountRow clash = account(4, "ali_1");
  std::string error;
  EXPECT_FALSE(store->apply({fresh, clash}, error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(find(*store, 3));
  EXPECT_EQ(fresh.outcome->load(), 0);
}

TEST_P(Store, ATransferCodeMovesTheAccountOnceAndOnlyWhileItIsTheLatest) {
  apply(*store, {new_account(1, "ali_1"), new_account(2, "bob_2")});
  apply(*store, {TransferCode{1, "s1", "h1", 1'700'086'400}, TransferCode{2, "s2", "h2", 1'700'086'400}});
  // A newer code replaces the first: the first no longer moves anything.
  apply(*store, {TransferCode{1, "s3", "h3", 1'700'090'000}});
  TransferWrite stale{1, "h1", "new-salt", "new-hash", make_outcome()};
  apply(*store, {stale});
  EXPECT_EQ(stale.outcome->load(), kRefused);
  EXPECT_EQ(find(*store, 1)->device_hash, "bb");

  // Another handle (another node) sees the code and the move.
  auto other = open("node-b");
  auto codes = other->load_transfers().codes;
  ASSERT_EQ(codes.size(), 2u);
  if (auto c = other->load_transfer_code(1)) EXPECT_EQ(c->hash, "h3");
  else EXPECT_FALSE(shared()) << "a shared store reads one account's code";
  TransferWrite right{1, "h3", "new-salt", "new-hash", make_outcome()};
  TransferWrite again{1, "h3", "newer-salt", "newer-hash", make_outcome()};
  apply(*store, {right});
  apply(*other, {again});  // used up: a second use anywhere is refused
  EXPECT_EQ(right.outcome->load(), kDone);
  EXPECT_EQ(again.outcome->load(), kRefused);
  const auto moved = find(*other, 1);
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->device_salt, "new-salt");
  EXPECT_EQ(moved->device_hash, "new-hash");
  EXPECT_EQ(moved->coins, 0);
  const Transfers left = other->load_transfers();
  ASSERT_EQ(left.codes.size(), 1u);
  EXPECT_EQ(left.codes[0].account_id, 2);
  ASSERT_EQ(left.moved.size(), 1u);
  EXPECT_EQ(left.moved[0].account_id, 1);
  EXPECT_EQ(left.moved[0].device_salt, "aa");  // the old device, to tell it at its next login
  EXPECT_EQ(left.moved[0].device_hash, "bb");

  // An empty hash drops a code.
  apply(*store, {TransferCode{2, "", "", 0}});
  EXPECT_TRUE(store->load_transfers().codes.empty());
}

TEST_P(Store, NamesAreUniqueByTheirLookAlikesAcrossNodes) {
  if (!shared()) GTEST_SKIP() << "one node's memory keeps names unique there";
  auto other = open("node-b");
  auto persian = new_account(1, "علیرضا");
  auto arabic = new_account(2, "علي" "رضا");  // Arabic yeh
  apply(*store, {persian});
  apply(*other, {arabic});
  EXPECT_EQ(persian.outcome->load(), kDone);
  EXPECT_EQ(arabic.outcome->load(), kRefused);
  auto found = other->load_account("علي" "رضا");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->id, 1);
  apply(*store, {new_account(5, "kaveh_5")});
  RenameWrite rename{5, "کاوه", name_key("کاوه"), 0, make_outcome()};
  apply(*other, {new_account(6, "كاوه")});  // Arabic kaf, on the other node first
  apply(*store, {rename});
  EXPECT_EQ(rename.outcome->load(), kRefused);
  EXPECT_EQ(find(*store, 5)->name, "kaveh_5");
  // Ids come in blocks no two nodes share.
  const auto a = store->reserve_ids(), b = other->reserve_ids();
  EXPECT_GE(std::max(a, b) - std::min(a, b), Storage::kIdBlock);
}

TEST_P(Store, ATakenOverMatchCanNeverBeWrittenByItsOldOwner) {
  if (!shared()) GTEST_SKIP() << "one node owns every match";
  auto other = open("node-b");
  apply(*store, {new_account(1, "ali_1"), new_account(2, "bob_2")});
  MatchRow m = match("g1");
  m.fresh = true;
  apply(*store, {m});
  auto taken = other->take_match("g1");
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->epoch, 2);
  EXPECT_FALSE(other->take_match("unknown"));

  // The old owner's copy: its report and its result are refused, and nothing is counted.
  MatchRow stale = match("g1", 1);
  stale.tbl[0] = "2223";
  stale.state = MatchRow::State::Won;
  stale.winner = 0;
  ResultRow r = result("g1", 1, 2);
  apply(*store, {stale, r});
  EXPECT_EQ(r.outcome->load(), kRefused);
  EXPECT_EQ(find(*store, 1)->wins, 0);
  auto now = store->load_matches();
  ASSERT_EQ(now.size(), 1u);
  EXPECT_EQ(now[0].tbl[0], "1113");
  EXPECT_EQ(now[0].state, MatchRow::State::Running);
  apply(*store, {MatchGone{"g1", 1}});  // nor drop it
  EXPECT_EQ(store->load_matches().size(), 1u);

  // The new owner decides it, once.
  MatchRow mine = *taken;
  mine.state = MatchRow::State::Won;
  mine.winner = 1;
  ResultRow won = result("g1", 2, 1);
  apply(*other, {mine, won});
  EXPECT_EQ(won.outcome->load(), kDone);
  EXPECT_EQ(find(*store, 2)->wins, 1);
  EXPECT_EQ(find(*store, 1)->losses, 1);

  // A leave seen by another node waits in the row for whoever owns the match.
  MatchRow second = match("g2");
  second.fresh = true;
  apply(*other, {second});
  apply(*store, {MatchLeave{"g2", 1}});
  auto again = store->take_match("g2");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->leave, 1);
}

TEST_P(Store, OtherNodesHearOfChanges) {
  if (!shared()) GTEST_SKIP() << "no other node to tell";
  auto other = open("node-b");
  std::mutex mu;
  std::condition_variable cv;
  std::vector<nlohmann::json> heard;
  other->listen([&](const std::string& text) {
    std::lock_guard lock(mu);
    heard.push_back(nlohmann::json::parse(text));
    cv.notify_all();
  });
  auto wait_for = [&](const std::string& kind) {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, std::chrono::seconds(10), [&] {
      return std::any_of(heard.begin(), heard.end(), [&](const auto& j) { return j["k"] == kind; });
    });
  };
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the listener's LISTEN is in place
  apply(*store, {new_account(1, "ali_1"), new_account(2, "bob_2")});
  ASSERT_TRUE(wait_for("a"));
  MatchRow m = match("g1");
  m.fresh = true;
  apply(*store, {m});
  ASSERT_TRUE(store->take_match("g1"));
  ASSERT_TRUE(wait_for("m"));
  ResultRow r = result("g9", 1, 2);
  MatchRow decided = match("g9");
  decided.fresh = true;
  apply(*store, {decided, r});
  ASSERT_TRUE(wait_for("w"));
  other->listen({});
  std::lock_guard lock(mu);
  for (const auto& j : heard) {
    EXPECT_EQ(j["n"], "node-a");
    if (j["k"] == "a") {
      EXPECT_TRUE(j["row"].contains("device_hash"));
    } else if (j["k"] == "w") {
      EXPECT_EQ(j["winner"], 1);
    } else if (j["k"] == "m") {
      EXPECT_EQ(j["epoch"], 2);
    }
  }
}
