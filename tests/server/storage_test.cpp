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
#include <map>
#include <random>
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

namespace {

MatchRow fresh_match(const std::string& id, std::int64_t player) {
  MatchRow m;
  m.game_id = id;
  m.level_id = "7";
  m.players = {0, player};
  m.updated_at = 1'700'000'000;
  return m;
}

}  // namespace

TEST_P(Store, TheSharedQueuePairsTheOldestLivePlayerAndHandsThePairingOutOnce) {
  if (!shared()) GTEST_SKIP() << "a node of its own keeps the queue in memory";
  using Kind = Storage::QueueTurn::Kind;
  auto other = open("node-b");
  const auto live = std::chrono::milliseconds(60'000);
  EXPECT_EQ(store->queue_poll(1, fresh_match("g0", 1), live, false).kind, Kind::Waiting);
  EXPECT_EQ(store->queue_poll(1, fresh_match("g0", 1), live, false).kind, Kind::Waiting);  // one place, kept

  // The waiting place is paired from the other node; the match is in the store with the pairing.
  auto paired = other->queue_poll(3, fresh_match("g1", 3), live, false);
  ASSERT_EQ(paired.kind, Kind::Paired);
  EXPECT_EQ(paired.match->players, (std::array<std::int64_t, 2>{1, 3}));
  auto rows = store->load_matches();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].game_id, "g1");
  EXPECT_EQ(rows[0].level_id, "7");
  EXPECT_EQ(rows[0].epoch, 1);
  EXPECT_EQ(other->queue_poll(2, fresh_match("g1b", 2), live, false).kind, Kind::Waiting);  // 1 is taken

  // The waiting player's next poll, on any node, finds it once; the one after that is a new search.
  auto found = other->queue_poll(1, fresh_match("g2", 1), live, false);
  ASSERT_EQ(found.kind, Kind::Found);
  EXPECT_EQ(found.match->game_id, "g1");
  EXPECT_EQ(found.match->players, (std::array<std::int64_t, 2>{1, 3}));
  auto next = store->queue_poll(1, fresh_match("g3", 1), live, false);
  ASSERT_EQ(next.kind, Kind::Paired);  // with 2, who has waited since
  EXPECT_EQ(next.match->players, (std::array<std::int64_t, 2>{2, 1}));

  // A pairing called off before the waiting player heard of it gives that player a new place.
  EXPECT_EQ(store->queue_poll(4, fresh_match("g4", 4), live, false).kind, Kind::Waiting);
  ASSERT_EQ(other->queue_poll(5, fresh_match("g5", 5), live, false).kind, Kind::Paired);
  apply(*other, {MatchGone{"g5", 0}});
  EXPECT_EQ(store->queue_poll(4, fresh_match("g6", 4), live, false).kind, Kind::Waiting);

  // Leaving takes the place; a pairing not yet heard of comes back to be called off or left.
  EXPECT_FALSE(store->leave_queue(4));
  EXPECT_EQ(other->queue_poll(6, fresh_match("g7", 6), live, false).kind, Kind::Waiting);
  EXPECT_EQ(store->queue_poll(7, fresh_match("g8", 7), live, false).kind, Kind::Paired);
  auto left = other->leave_queue(6);
  ASSERT_TRUE(left);
  EXPECT_EQ(left->game_id, "g8");
  EXPECT_EQ(store->queue_poll(6, fresh_match("g9", 6), live, false).kind, Kind::Waiting);

  // A place not polled within the window is passed over.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(store->queue_poll(8, fresh_match("g10", 8), std::chrono::milliseconds(20), false).kind, Kind::Waiting);
}

TEST_P(Store, ConcurrentPollsOnTwoNodesPairEachPlayerOnce) {
  if (!shared()) GTEST_SKIP() << "a node of its own keeps the queue in memory";
  using Kind = Storage::QueueTurn::Kind;
  auto other = open("node-b");
  constexpr int kPlayers = 120;
  std::array<std::atomic<bool>, kPlayers> busy{}, done{};
  std::mutex mu;
  std::map<std::int64_t, std::vector<std::string>> got;  // player -> matches it was told of
  std::atomic<int> errors{0};
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      Storage& node = t % 2 ? *other : *store;
      std::mt19937 rng(static_cast<unsigned>(t));
      int n = 0;
      while (std::chrono::steady_clock::now() < until) {
        bool all = true;
        for (int k = 0; k < kPlayers; ++k) all = all && done[static_cast<std::size_t>(k)];
        if (all) return;
        const auto i = static_cast<std::size_t>(rng() % kPlayers);
        if (done[i] || busy[i].exchange(true)) continue;  // one poll of a player at a time, as a client makes
        const auto player = static_cast<std::int64_t>(i) + 1;
        try {
          auto turn = node.queue_poll(player, fresh_match("t" + std::to_string(t) + "-" + std::to_string(n++), player),
                                      std::chrono::milliseconds(60'000), false);
          if (turn.kind != Kind::Waiting) {
            std::lock_guard lock(mu);
            got[player].push_back(turn.match->game_id);
            done[i] = true;
          }
        } catch (const StorageError&) {
          ++errors;
        }
        busy[i] = false;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(errors.load(), 0);
  auto rows = store->load_matches();
  EXPECT_EQ(rows.size(), static_cast<std::size_t>(kPlayers / 2));
  std::map<std::int64_t, int> in_matches;
  for (const auto& m : rows) {
    ++in_matches[m.players[0]];
    ++in_matches[m.players[1]];
    EXPECT_NE(m.players[0], m.players[1]);
    // Both players were told of this match, and of no other.
    for (auto p : m.players) EXPECT_EQ(got[p], std::vector<std::string>{m.game_id}) << "player " << p;
  }
  for (int p = 1; p <= kPlayers; ++p) EXPECT_EQ(in_matches[p], 1) << "player " << p;
}

TEST_P(Store, SharedInvitationsKeepTheirCapAndTheirFriendsFirst) {
  if (!shared()) GTEST_SKIP() << "a node of its own keeps invitations in memory";
  using Kind = Storage::InviteTurn::Kind;
  auto other = open("node-b");
  Storage::InviteRules rules;
  rules.live = rules.asked = std::chrono::milliseconds(60'000);
  rules.max_in = 2;
  auto from = [](std::int64_t id) { return Storage::Inviter{id, "p" + std::to_string(id), id % 20}; };
  auto invite = [&](Storage& s, std::int64_t id, bool friendly) {
    return s.invite(from(id), 10, friendly, "i" + std::to_string(id), fresh_match("g" + std::to_string(id), id), rules)
        .kind;
  };
  EXPECT_EQ(invite(*store, 1, false), Kind::Waiting);
  EXPECT_EQ(invite(*other, 2, true), Kind::Waiting);
  EXPECT_EQ(invite(*store, 1, false), Kind::Waiting);  // a poll keeps it
  // A friend's invitation is shown first, whichever is older.
  auto shown = other->show_invitation(10, rules.live);
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->id, "i2");
  EXPECT_EQ(shown->from.name, "p2");
  EXPECT_EQ(shown->from.avatar, 2);
  // Full: the oldest stranger's gives way to a newcomer; a friend's only to another friend.
  EXPECT_EQ(invite(*other, 3, false), Kind::Waiting);
  EXPECT_EQ(invite(*store, 1, false), Kind::Waiting);  // its own gave way: anew, and 3 gives way to it
  EXPECT_EQ(invite(*other, 4, true), Kind::Waiting);
  EXPECT_EQ(invite(*store, 5, false), Kind::NotFound);  // both are friends now: no room for a stranger

  // Answers: another's invitation is forbidden, a rejection is heard once, an accept starts the match.
  EXPECT_EQ(store->answer_invitation(11, "i2", true, fresh_match("x", 11), rules.live).kind,
            Storage::Answer::Kind::Forbidden);
  EXPECT_EQ(store->answer_invitation(10, "i4", false, fresh_match("x", 10), rules.live).kind,
            Storage::Answer::Kind::Rejected);
  EXPECT_EQ(invite(*other, 4, true), Kind::Rejected);
  auto a = store->answer_invitation(10, "i2", true, fresh_match("g-acc", 10), rules.live);
  ASSERT_EQ(a.kind, Storage::Answer::Kind::Accepted);
  EXPECT_TRUE(a.began);
  EXPECT_EQ(a.match->players, (std::array<std::int64_t, 2>{2, 10}));
  auto heard = other->invite(from(2), 10, true, "i2b", fresh_match("unused", 2), rules);
  ASSERT_EQ(heard.kind, Kind::Found);
  EXPECT_EQ(heard.match->game_id, "g-acc");
  EXPECT_EQ(store->answer_invitation(10, "nothing", true, fresh_match("x", 10), rules.live).kind,
            Storage::Answer::Kind::Gone);

  // Nobody asked for invitations within the time: the inviter hears that the player is not found.
  rules.asked = std::chrono::milliseconds(20);
  EXPECT_EQ(store->invite(from(7), 12, false, "i7", fresh_match("g7", 7), rules).kind, Kind::Waiting);
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  EXPECT_EQ(store->invite(from(7), 12, false, "i7", fresh_match("g7", 7), rules).kind, Kind::NotFound);
}

TEST_P(Store, TwoNodesDroppingEachOthersMatchesDoNotDeadlock) {
  if (!shared()) GTEST_SKIP() << "one node writes every match";
  auto other = open("node-b");
  // Each round, each node writes its own match and drops the other's in one batch, both at once.
  for (int round = 0; round < 10; ++round) {
    const std::string x = "x" + std::to_string(round), y = "y" + std::to_string(round);
    MatchRow mx = match(x), my = match(y);
    mx.fresh = my.fresh = true;
    apply(*store, {mx});
    apply(*other, {my});
    mx.fresh = my.fresh = false;
    mx.tbl[0] = my.tbl[0] = "1123";
    std::string ea, eb;
    bool a_ok = false, b_ok = false;
    std::thread ta([&] { a_ok = store->apply({mx, MatchGone{y, 0}}, ea); });
    std::thread tb([&] { b_ok = other->apply({my, MatchGone{x, 0}}, eb); });
    ta.join();
    tb.join();
    EXPECT_TRUE(a_ok) << ea;
    EXPECT_TRUE(b_ok) << eb;
  }
}

TEST_P(Store, TwoPlayersInvitingEachOtherOnTwoNodesAtOnceGetOneMatch) {
  if (!shared()) GTEST_SKIP() << "a node of its own keeps invitations in memory";
  using Kind = Storage::InviteTurn::Kind;
  auto other = open("node-b");
  Storage::InviteRules rules;
  rules.live = rules.asked = std::chrono::milliseconds(60'000);
  constexpr int kPairs = 30;
  // Each pair: one player polls on each node, both at once, until each hears of a match.
  std::array<std::array<std::string, 2>, kPairs> got;
  auto side = [&](Storage& node, int s) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (int k = 0; k < kPairs; ++k) {
      const std::int64_t me = 2 * k + 1 + s, them = 2 * k + 2 - s;
      for (int n = 0; got[static_cast<std::size_t>(k)][static_cast<std::size_t>(s)].empty() &&
                      std::chrono::steady_clock::now() < until;
           ++n) {
        const std::string tag = std::to_string(me) + "-" + std::to_string(n);
        auto t = node.invite(Storage::Inviter{me, "p" + std::to_string(me), 0}, them, false, "i" + tag,
                             fresh_match("g" + tag, me), rules);
        if (t.kind == Kind::Paired || t.kind == Kind::Found)
          got[static_cast<std::size_t>(k)][static_cast<std::size_t>(s)] = t.match->game_id;
      }
    }
  };
  std::thread ta([&] { side(*store, 0); });
  std::thread tb([&] { side(*other, 1); });
  ta.join();
  tb.join();
  std::map<std::string, int> rows;
  for (const auto& m : store->load_matches()) ++rows[m.game_id];
  EXPECT_EQ(rows.size(), static_cast<std::size_t>(kPairs));
  for (const auto& g : got) {
    EXPECT_FALSE(g[0].empty());
    EXPECT_EQ(g[0], g[1]);
    EXPECT_EQ(rows.count(g[0]), 1u);
  }
}
