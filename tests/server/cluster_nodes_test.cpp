// Two server nodes in this process on one PostgreSQL store, each with its own HTTP port, and one manual
// clock: what a player does on one node holds on the other.
#include "harness.h"
#include "postgres_instance.h"
#include "server/postgres_storage.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

using namespace pellix::server;
using namespace pellix::server::testing;
using namespace std::chrono_literals;

namespace {

// Notices between nodes come in real time, within milliseconds: wait for one to have arrived.
template <class F>
bool eventually(F done) {
  for (int i = 0; i < 200; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(25ms);
  }
  return done();
}

class Node {
 public:
  Node(const std::string& db, const std::string& name, const std::filesystem::path& levels, const Clock& clock)
      : storage_(db, name) {
    game_ = std::make_unique<GameServer>(unlimited(), load_levels(levels.string(), 1, 5000).levels, storage_, clock,
                                         [name](const std::string& line) { std::fprintf(stderr, "%s: %s\n", name.c_str(), line.c_str()); });
    HttpOptions opt;
    opt.threads = 2;
    http_ = std::make_unique<HttpServer>(*game_, opt, nullptr);
    http_->start();
  }
  ~Node() {
    http_.reset();
    game_.reset();
  }
  std::uint16_t port() const { return http_->port(); }

 private:
  PostgresStorage storage_;
  std::unique_ptr<GameServer> game_;
  std::unique_ptr<HttpServer> http_;
};

class TwoNodes : public ::testing::Test {
 protected:
  void SetUp() override {
    auto& pg = PostgresInstance::shared();
    if (!pg.available()) GTEST_SKIP() << pg.why();
    dir_ = make_temp_dir();
    make_level_db(dir_ / "levels.db");
    db_ = pg.fresh_database();
    a = std::make_unique<Node>(db_, "node-a", dir_ / "levels.db", clock);
    b = std::make_unique<Node>(db_, "node-b", dir_ / "levels.db", clock);
  }
  void TearDown() override {
    b.reset();
    a.reset();
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }
  ManualClock clock;
  std::unique_ptr<Node> a, b;
  std::string db_;

 private:
  std::filesystem::path dir_;
};

// The test's own session on the nodes' database.
class Sql {
 public:
  explicit Sql(const std::string& db) : c_(PQconnectdb(db.c_str())) {
    EXPECT_EQ(PQstatus(c_), CONNECTION_OK) << PQerrorMessage(c_);
  }
  ~Sql() { PQfinish(c_); }
  Sql(const Sql&) = delete;
  Sql& operator=(const Sql&) = delete;

  // The first value of the first row.
  std::string run(const char* sql, const std::string& param = {}) {
    const char* values[] = {param.c_str()};
    PGresult* r = PQexecParams(c_, sql, param.empty() ? 0 : 1, nullptr, values, nullptr, nullptr, 0);
    EXPECT_TRUE(PQresultStatus(r) == PGRES_TUPLES_OK || PQresultStatus(r) == PGRES_COMMAND_OK) << PQerrorMessage(c_);
    std::string out = PQntuples(r) > 0 ? PQgetvalue(r, 0, 0) : "";
    PQclear(r);
    return out;
  }
  // Both nodes' listeners are in place.
  bool listening() {
    return eventually([&] {
      return run("SELECT count(*) FROM pg_stat_activity WHERE datname = current_database() AND query = 'LISTEN pellix'") == "2";
    });
  }
  // The notices this session has heard so far.
  std::vector<nlohmann::json> heard() {
    std::vector<nlohmann::json> out;
    PQconsumeInput(c_);
    while (PGnotify* n = PQnotifies(c_)) {
      out.push_back(nlohmann::json::parse(n->extra, nullptr, false));
      PQfreemem(n);
    }
    return out;
  }

 private:
  PGconn* c_;
};

}  // namespace

TEST_F(TwoNodes, AccountsAndGiftsHoldAcrossNodes) {
  Player ali_a(a->port(), "ali_1"), ali_b(b->port(), "ali_1");
  EXPECT_EQ(ali_a.registration().body, "RegisterSuccess|50");
  EXPECT_EQ(ali_b.registration().body, "RegisterSuccess|0");  // the same device again, on the other node
  Player thief(b->port(), "ali_1", "another-device");
  EXPECT_EQ(thief.registration().body, "NameTaken");
  // The day's gift is paid once, whichever node the logins reach.
  EXPECT_EQ(ali_b.login().body, "NoUpdate|20");
  EXPECT_EQ(ali_a.login().body, "NoUpdate|0");

  // Look-alike names are one name across nodes, for sign-up and rename.
  Player persian(a->port(), "علیرضا");
  Player arabic(b->port(), "علي" "رضا");
  EXPECT_EQ(persian.registration().body, "RegisterSuccess|50");
  EXPECT_EQ(arabic.registration().body, "NameTaken");
  Player kaveh(a->port(), "كاوه");
  EXPECT_EQ(kaveh.registration().body, "RegisterSuccess|50");
  Got renamed = ali_b.c.get(url("/register.php", {{"type", "Update"}, {"username", "ali_1"}, {"newusername", "کاوه"},
                                                  {"avatar", "2"}, {"deviceid", ali_b.device}}));
  EXPECT_EQ(renamed.body, "این نام کاربری قبلا انتخاب شده است");
  EXPECT_EQ(ali_a.stats().maxLevel, 7);
}

TEST_F(TwoNodes, AMatchMadeOnOneNodeIsPlayedAndDecidedOnEitherAndCountedOnce) {
  Player ali_a(a->port(), "ali_1"), bob_a(a->port(), "bob_2");
  Player ali_b(b->port(), "ali_1"), bob_b(b->port(), "bob_2");
  ali_a.registration();
  bob_a.registration();
  const auto rec = pair_records(ali_a, bob_a);
  const std::string gid = rec.gameID;

  // Node B takes the match over on its first request and answers both players.
  EXPECT_TRUE(has(bob_b.first_report(gid, found_first(rec)).body, "ShowGame"));
  auto seen = record(ali_b.report(gid, "1113", "سلام"));
  EXPECT_EQ(seen.otherTbl, found_first(rec));
  EXPECT_EQ(record(bob_b.report(gid, found_first(rec))).otherMsg, "سلام");
  // Back to A (its copy was taken from it): it takes the match again, with what B stored.
  auto back = record(bob_a.report(gid, found_first(rec, 2)));
  EXPECT_EQ(back.otherTbl, "1113");
  // A claim that does not hold changes nothing; the win is decided on A and told on B. Until a node hears
  // that the match was taken from it, its answers are a poll behind, and a result it decides is refused
  // (503): the client asks again, as it does after any failed poll.
  EXPECT_EQ(ali_b.claim(gid, "1113").status, 403);
  EXPECT_TRUE(eventually([&] { return ali_a.claim(gid, full(rec)).body == "YouWin!"; }));
  EXPECT_TRUE(eventually([&] { return bob_b.report(gid, found_first(rec, 2)).body == "YouLose!"; }));
  EXPECT_EQ(ali_b.claim(gid, full(rec)).body, "YouWin!");

  EXPECT_TRUE(eventually([&] { return bob_b.stats("ali_1").winGames == 1; }));
  EXPECT_EQ(ali_a.stats().winGames, 1);
  EXPECT_EQ(ali_a.stats("bob_2").loseGames, 1);
  EXPECT_TRUE(eventually([&] { return bob_b.board("today").board == "ali_1,0,1|"; }));
  EXPECT_EQ(bob_a.board("total").board, "ali_1,0,1|");
}

TEST_F(TwoNodes, MatchMakingOnOneNodeReachesMatchesOnTheOther) {
  Player ali_a(a->port(), "ali_1"), bob_a(a->port(), "bob_2"), carl_a(a->port(), "carl_3");
  Player bob_b(b->port(), "bob_2");
  ali_a.registration();
  bob_a.registration();
  carl_a.registration();

  // A pairing that the other side has begun on the node that took it over: walking away from it on the
  // match-making node, once that node has heard of it, is a leave, decided where the match is.
  EXPECT_EQ(ali_a.connect("FirstRequest").body, "WaitForConnect");
  const auto first = record(bob_a.connect("FirstRequest"));
  const Got began = bob_b.first_report(first.gameID, "13");
  EXPECT_TRUE(has(began.body, "ShowGame")) << began.status << " " << began.body;
  ASSERT_TRUE(eventually([&] {
    clock.advance(1s);  // the counts are made at most once a second
    return ali_a.c.get("/testgame.php").body == "0|0";  // node A runs no match now: B took it
  }));
  EXPECT_EQ(ali_a.cancel_request().body, "Disconnected");
  EXPECT_TRUE(eventually([&] { return bob_b.report(first.gameID, "13").body == "YouWin!"; }));

  // A player of a match running on B who is paired anew on A has left that match: the other one wins.
  const std::string gid = pair_up(ali_a, bob_a);
  Player ali_b(b->port(), "ali_1");
  EXPECT_TRUE(has(ali_b.first_report(gid, "1113").body, "ShowGame"));
  EXPECT_TRUE(has(bob_b.first_report(gid, "13").body, "ShowGame"));
  clock.advance(4s);  // past the window in which a match-making poll is a late one
  ASSERT_TRUE(eventually([&] { return ali_a.connect("FirstRequest").body == "WaitForConnect"; }));
  EXPECT_TRUE(has(carl_a.connect("FirstRequest").body, "ShowGame"));
  EXPECT_TRUE(eventually([&] { return bob_b.report(gid, "13").body == "YouWin!"; }));
  EXPECT_TRUE(eventually([&] { return bob_a.stats().winGames == 2 && bob_a.stats("ali_1").loseGames == 2; }));
}

TEST_F(TwoNodes, APairingMadeByANodeThatIsGoneIsHandedOutByTheOther) {
  Player ali_a(a->port(), "ali_1"), bob_a(a->port(), "bob_2");
  ali_a.registration();
  bob_a.registration();
  EXPECT_EQ(ali_a.connect("WaitForConnect").body, "WaitForConnect");
  const auto rec = record(bob_a.connect("FirstRequest"));
  a.reset();  // the match-making node is gone before the waiting player's next poll
  Player ali_b(b->port(), "ali_1");
  const auto mine = record(ali_b.connect("WaitForConnect"));
  EXPECT_EQ(mine.gameID, rec.gameID);
  EXPECT_EQ(mine.otherUsername, "bob_2");
  EXPECT_TRUE(has(ali_b.first_report(rec.gameID, "1113").body, "ShowGame"));
  // Once begun, the pairing is not handed out again: the next search joins the queue.
  clock.advance(4s);
  EXPECT_EQ(ali_b.connect("FirstRequest").body, "WaitForConnect");
}

TEST_F(TwoNodes, BrokenNoticesLeaveTheListenerAndTheNodeServing) {
  Sql sql(db_);
  ASSERT_TRUE(sql.listening());
  for (const char* broken : {"not json", R"({"k": null, "n": null})", R"({"k": "a", "n": null, "row": 5})",
                             R"({"k": "w", "n": "node-b", "winner": null, "day": 1, "at": 2})"})
    sql.run("SELECT pg_notify('pellix', $1)", broken);
  // A row the test makes up, told only by a notice: the listener heard it after the broken ones.
  sql.run("SELECT pg_notify('pellix', $1)", account_notice(777, 3, nullptr));
  EXPECT_TRUE(eventually([&] { return has(Client(a->port()).get("/profile.php?username=player_777").body, "Profile"); }));
  Player ali(a->port(), "ali_1");
  EXPECT_EQ(ali.registration().body, "RegisterSuccess|50");
}

TEST_F(TwoNodes, NodesWhoseDatabaseSessionsWereCutWorkOnAndNameThemselvesInTheirNotices) {
  Player ali_a(a->port(), "ali_1"), bob_a(a->port(), "bob_2");
  ali_a.registration();
  bob_a.registration();
  const std::string gid = pair_up(ali_a, bob_a);
  Sql sql(db_);
  ASSERT_TRUE(sql.listening());
  sql.run("LISTEN pellix");
  sql.run("SELECT count(pg_terminate_backend(pid)) FROM pg_stat_activity "
          "WHERE datname = current_database() AND pid <> pg_backend_pid()");
  // The first requests may find a cut session (503, and the connection closed); the client asks again.
  EXPECT_TRUE(eventually([&] { return has(Player(a->port(), "carl_3").registration().body, "RegisterSuccess"); }));
  EXPECT_TRUE(eventually([&] { return has(Player(b->port(), "bob_2").first_report(gid, "13").body, "ShowGame"); }));

  bool carl_told = false, taken_told = false;
  ASSERT_TRUE(eventually([&] {
    for (const auto& j : sql.heard()) {
      EXPECT_TRUE(j.is_object() && (j["n"] == "node-a" || j["n"] == "node-b")) << j.dump();
      if (j["k"] == "a" && j["row"]["name"] == "carl_3") carl_told = carl_told || j["n"] == "node-a";
      if (j["k"] == "m" && j["id"] == gid) taken_told = taken_told || j["n"] == "node-b";
    }
    return carl_told && taken_told;
  }));
}
