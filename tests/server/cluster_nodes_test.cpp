// Two server nodes in this process on one PostgreSQL store, each with its own HTTP port, and one manual
// clock: what a player does on one node holds on the other.
#include "harness.h"
#include "postgres_instance.h"
#include "server/postgres_storage.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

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
  Node(const std::string& db, const std::string& name, const std::filesystem::path& levels, const Clock& clock,
       std::chrono::milliseconds timeout = 3000ms)
      : storage_(db, name, timeout) {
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
  std::filesystem::path dir_;

  int db_port() const {
    std::smatch m;
    EXPECT_TRUE(std::regex_search(db_, m, std::regex(":([0-9]+)/")));
    return m.empty() ? 0 : std::stoi(m[1]);
  }
  std::string through(const class Relay& relay) const;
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

// A TCP relay on loopback between a node and PostgreSQL that can go silent, as a cut network does:
// connections stay open, and nothing more gets through either way until it is let through again.
class Relay {
 public:
  explicit Relay(int to_port) : to_(to_port) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    EXPECT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&a), len), 0);
    ::listen(listener_, 64);
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { run(); });
  }
  ~Relay() {
    stop_ = true;
    thread_.join();
    for (auto [x, y] : pairs_) ::close(x), ::close(y);
    ::close(listener_);
  }
  int port() const { return port_; }
  void silence(bool on) { silent_ = on; }

 private:
  void run() {
    while (!stop_) {
      std::vector<pollfd> fds{{listener_, POLLIN, 0}};
      if (!silent_) {
        for (auto [x, y] : pairs_) fds.push_back({x, POLLIN, 0}), fds.push_back({y, POLLIN, 0});
      }
      if (::poll(fds.data(), fds.size(), 50) <= 0) continue;
      if (fds[0].revents & POLLIN) {
        const int in = ::accept(listener_, nullptr, nullptr);
        const int out = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<std::uint16_t>(to_));
        if (::connect(out, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
          pairs_.emplace_back(in, out);
        } else {
          ::close(in), ::close(out);
        }
        continue;  // the list of pairs changed under fds
      }
      for (std::size_t i = 1; i < fds.size(); ++i) {
        if (!fds[i].revents) continue;
        auto& pr = pairs_[(i - 1) / 2];
        const int from = fds[i].fd, to = from == pr.first ? pr.second : pr.first;
        char buf[65536];
        const ssize_t n = ::read(from, buf, sizeof buf);
        if (n <= 0 || ::write(to, buf, static_cast<std::size_t>(n)) != n) {
          ::close(pr.first), ::close(pr.second);
          pairs_.erase(pairs_.begin() + static_cast<std::ptrdiff_t>((i - 1) / 2));
          break;
        }
      }
    }
  }
  int to_, port_ = 0, listener_ = -1;
  std::vector<std::pair<int, int>> pairs_;
  std::atomic<bool> silent_{false}, stop_{false};
  std::thread thread_;
};

std::string TwoNodes::through(const Relay& relay) const {
  return std::regex_replace(db_, std::regex(":[0-9]+/"), ":" + std::to_string(relay.port()) + "/");
}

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

TEST_F(TwoNodes, AnAccountMovesWithACodeMadeOnTheOtherNodeOnceOnly) {
  Player ali_a(a->port(), "ali_1");
  ASSERT_EQ(ali_a.registration().body, "RegisterSuccess|50");
  ASSERT_EQ(ali_a.login(4, 300, 9).status, 200);
  const Got made = ali_a.acting("/transfer.php", {{"type", "MakeCode"}});
  ASSERT_EQ(made.body.rfind("TransferCode|", 0), 0u) << made.body;
  const std::string code = made.body.substr(13);
  auto use = [&](Node& node, const std::string& device) {
    return Client(node.port()).get(
        url("/transfer.php", {{"type", "UseCode"}, {"username", "ali_1"}, {"code", code}, {"deviceid", device}}));
  };
  EXPECT_EQ(use(*b, "dev-phone").body, "TransferDone|300|9|0");  // b reads the code a made from the store
  EXPECT_EQ(use(*a, "dev-other").body, "WrongCode");            // used up, on the other node too
  Player phone_a(a->port(), "ali_1", "dev-phone");
  ASSERT_TRUE(eventually([&] { return phone_a.login().status == 200; }));  // a hears of the move by notice
  Got old = ali_a.login();
  EXPECT_EQ(old.status, 410);
  EXPECT_EQ(old.body, "AccountMoved");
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
  // Once A has heard that ali began, ali's poll there is a late one, which changes nothing; a notice that
  // came after the clock moved on would make the poll after it a late one too.
  ASSERT_TRUE(eventually([&] { return ali_a.connect("FirstRequest").body == "WaitForConnect"; }));
  clock.advance(4s);  // past the window in which a match-making poll is a late one
  EXPECT_EQ(ali_a.connect("FirstRequest").body, "WaitForConnect");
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

TEST_F(TwoNodes, PlayersAskingOnDifferentNodesArePairedAndAPlaceOutlivesItsNode) {
  Player ali_a(a->port(), "ali_1"), bob_b(b->port(), "bob_2"), carl_b(b->port(), "carl_3");
  ali_a.registration();
  bob_b.registration();
  carl_b.registration();

  // One queue: a player waiting on A is paired by a player asking on B, and each is told once.
  EXPECT_EQ(ali_a.connect("FirstRequest").body, "WaitForConnect");
  const auto theirs = record(bob_b.connect("FirstRequest"));
  EXPECT_EQ(theirs.otherUsername, "ali_1");
  const auto mine = record(ali_a.connect("WaitForConnect"));
  EXPECT_EQ(mine.gameID, theirs.gameID);
  EXPECT_EQ(mine.otherUsername, "bob_2");
  EXPECT_EQ(record(ali_a.connect("WaitForConnect")).gameID, theirs.gameID);  // a repeat, until it begins

  // Called off before the waiting one heard of it: the other hears "Canceled", nothing counts.
  clock.advance(4s);
  EXPECT_EQ(carl_b.connect("FirstRequest").body, "WaitForConnect");
  Player dana_a(a->port(), "dana_4");
  dana_a.registration();
  const auto called_off = record(dana_a.connect("FirstRequest"));
  EXPECT_EQ(called_off.otherUsername, "carl_3");
  EXPECT_EQ(carl_b.cancel_request().body, "Disconnected");
  EXPECT_TRUE(eventually([&] { return dana_a.report(called_off.gameID, "13").body == "Canceled"; }));
  EXPECT_EQ(dana_a.stats().loseGames + dana_a.stats("carl_3").loseGames, 0);

  // The node that took a waiting place is gone: the place is in the store, and the pairing made on the
  // other node reaches the waiting player there.
  Player emil_a(a->port(), "emil_5"), emil_b(b->port(), "emil_5");
  emil_a.registration();
  EXPECT_EQ(emil_a.connect("FirstRequest").body, "WaitForConnect");
  a.reset();
  const auto paired = record(carl_b.connect("FirstRequest"));
  EXPECT_EQ(paired.otherUsername, "emil_5");
  const auto told = record(emil_b.connect("WaitForConnect"));
  EXPECT_EQ(told.gameID, paired.gameID);
  EXPECT_TRUE(has(emil_b.first_report(told.gameID, "13").body, "ShowGame"));
}

namespace {

pellix::wire::JsonRequestResponse invitation(const Got& g) {
  pellix::wire::JsonRequestResponse r;
  EXPECT_TRUE(pellix::wire::parse_record(g.body, r)) << g.status << " " << g.body;
  return r;
}

}  // namespace

TEST_F(TwoNodes, InvitationsAreSeenAnsweredAndHeardOnAnyNodeAndOutliveTheirNode) {
  Player ali_a(a->port(), "ali_1"), bob_b(b->port(), "bob_2"), carl_a(a->port(), "carl_3");
  Player carl_b(b->port(), "carl_3"), dana_b(b->port(), "dana_4");
  for (Player* p : {&ali_a, &bob_b, &carl_a, &dana_b}) p->registration();

  // Sent on A, seen and accepted on B; the inviter hears the match on A.
  EXPECT_EQ(bob_b.show_request().body, "WaitForRequest");
  EXPECT_EQ(ali_a.invite("bob_2").body, "WaitForAccept");
  const auto inv = invitation(bob_b.show_request());
  EXPECT_EQ(inv.type, "GameRequest");
  EXPECT_EQ(inv.otherUsername, "ali_1");
  EXPECT_EQ(ali_a.answer("AcceptRequest", inv.requestID).status, 403);  // addressed to bob
  const auto accepted = record(bob_b.answer("AcceptRequest", inv.requestID));
  EXPECT_EQ(accepted.type, "ShowAcceptedGame");
  EXPECT_EQ(accepted.otherUsername, "ali_1");
  EXPECT_EQ(record(bob_b.answer("RejectRequest", inv.requestID)).gameID, accepted.gameID);  // both are in it
  const auto heard = record(ali_a.invite("bob_2"));
  EXPECT_EQ(heard.gameID, accepted.gameID);
  EXPECT_EQ(heard.otherUsername, "bob_2");
  EXPECT_TRUE(has(ali_a.first_report(heard.gameID, "13").body, "ShowGame"));

  // Turned down on B: the inviter on A hears it once, then invites afresh.
  EXPECT_EQ(dana_b.show_request().body, "WaitForRequest");
  EXPECT_EQ(carl_a.invite("dana_4").body, "WaitForAccept");
  EXPECT_EQ(dana_b.answer("RejectRequest", invitation(dana_b.show_request()).requestID).body, "Rejected");
  EXPECT_EQ(carl_a.invite("dana_4").body, "Rejected");
  EXPECT_EQ(carl_a.invite("dana_4").body, "WaitForAccept");

  // The node that held the invitation is gone: the inviter's next poll, on B, keeps it, and it is taken.
  a.reset();
  EXPECT_EQ(carl_b.invite("dana_4").body, "WaitForAccept");
  const auto again = invitation(dana_b.show_request());
  EXPECT_EQ(again.otherUsername, "carl_3");
  const auto match = record(dana_b.answer("AcceptRequest", again.requestID));
  EXPECT_EQ(record(carl_b.invite("dana_4")).gameID, match.gameID);

  // Both invite each other, on different nodes: the second answers the first.
  Player emil_b(b->port(), "emil_5"), fred_b(b->port(), "fred_6");
  emil_b.registration();
  fred_b.registration();
  EXPECT_EQ(emil_b.invite("fred_6").body, "WaitForAccept");
  const auto mutual = record(fred_b.invite("emil_5"));
  EXPECT_EQ(mutual.otherUsername, "emil_5");
  EXPECT_EQ(record(emil_b.invite("fred_6")).gameID, mutual.gameID);
}

// The invited player's sign-up notice and the invitation race to the inviter's node: whichever comes first,
// the account signed up a moment ago on the other node is found.
TEST_F(TwoNodes, AFriendSignedUpOnTheOtherNodeAMomentAgoCanBeInvitedAtOnce) {
  constexpr int kThreads = 8, kPairs = 60;
  std::atomic<int> invited{0};
  std::mutex mu;
  std::vector<std::string> wrong;
  std::vector<std::thread> pool;
  for (int t = 0; t < kThreads; ++t) {
    pool.emplace_back([&, t] {
      for (int i = 0; i < kPairs; ++i) {
        const std::string n = std::to_string(t) + "_" + std::to_string(i);
        Player inviter(a->port(), "inv_" + n), friend_b(b->port(), "fr_" + n);
        if (inviter.registration().body != "RegisterSuccess|50" || friend_b.registration().body != "RegisterSuccess|50") {
          std::lock_guard lock(mu);
          wrong.push_back(n + ": sign-up failed");
          return;
        }
        const Got g = inviter.invite(friend_b.name);
        if (g.body == "WaitForAccept") {
          ++invited;
        } else {
          std::lock_guard lock(mu);
          wrong.push_back(n + ": " + g.body);
        }
      }
    });
  }
  for (auto& th : pool) th.join();
  EXPECT_TRUE(wrong.empty()) << wrong.size() << " invitations went wrong, the first: " << wrong.front();
  EXPECT_EQ(invited.load(), kThreads * kPairs);
}

// A node that has been told of neither account (a request passed on from a node that is down): it reads the
// inviter and then the invited player from the store.
TEST_F(TwoNodes, AnInvitationReachingANodeThatKnowsNeitherAccountReadsBoth) {
  Player ali_a(a->port(), "ali_1");
  ASSERT_EQ(ali_a.registration().body, "RegisterSuccess|50");
  Sql sql(db_);
  sql.run("SET session_replication_role = replica");  // stored without a notice to either node
  for (const char* n : {"('100001', 'cyrus_7')", "('100002', 'dara_8')"}) {
    sql.run((std::string("INSERT INTO accounts SELECT v.id::bigint, v.name, v.name, avatar, device_salt, device_hash, "
                         "coins, max_level, wins, losses, last_gift_day, created_at FROM accounts, (VALUES ") +
             n + ") v(id, name) WHERE accounts.name = 'ali_1'").c_str());
  }
  Player cyrus_a(a->port(), "cyrus_7", ali_a.device), dara_a(a->port(), "dara_8", ali_a.device);
  EXPECT_EQ(cyrus_a.invite("dara_8").body, "WaitForAccept");
  EXPECT_EQ(invitation(dara_a.show_request()).otherUsername, "cyrus_7");
}

TEST_F(TwoNodes, RenewingNodesClearLeasesAndPlacesNobodyRenews) {
  Sql sql(db_);
  sql.run("INSERT INTO node_leases VALUES ('gone-long-ago', now() - interval '2 hours'), "
          "('away-a-while', now() - interval '30 minutes')");
  sql.run("INSERT INTO waiting VALUES (900, now() - interval '2 minutes', now() - interval '2 minutes', NULL), "
          "(901, now(), now(), NULL)");
  EXPECT_TRUE(eventually([&] {
    return sql.run("SELECT string_agg(node, ',' ORDER BY node) FROM node_leases") == "away-a-while,node-a,node-b";
  }));
  EXPECT_TRUE(eventually([&] { return sql.run("SELECT string_agg(player::text, ',') FROM waiting") == "901"; }));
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
  // The first requests find their pooled sessions cut: each is replaced and the request served.
  EXPECT_TRUE(has(Player(a->port(), "carl_3").registration().body, "RegisterSuccess"));
  EXPECT_TRUE(has(Player(b->port(), "bob_2").first_report(gid, "13").body, "ShowGame"));
  EXPECT_TRUE(has(Player(b->port(), "dave_4").registration().body, "RegisterSuccess"));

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

// The board is made of what the store has taken: a win a stale owner decided, which the store refused,
// is shown nowhere, and the one it did take shows on both nodes.
TEST_F(TwoNodes, BoardsHoldOnlyTheResultsTheStoreTook) {
  Player ali_a(a->port(), "ali_1"), bob_a(a->port(), "bob_2"), ali_b(b->port(), "ali_1");
  ali_a.registration();
  bob_a.registration();
  const auto rec = pair_records(ali_a, bob_a);
  ASSERT_TRUE(has(ali_a.first_report(rec.gameID, "1113").body, "ShowGame"));
  ASSERT_TRUE(has(bob_a.first_report(rec.gameID, "13").body, "ShowGame"));
  // Taken over behind node A's back (no notice): A still thinks it owns the match.
  Sql sql(db_);
  sql.run("SET session_replication_role = replica");
  sql.run("UPDATE matches SET owner = 'node-x', epoch = epoch + 1 WHERE game_id = $1", rec.gameID);
  EXPECT_EQ(ali_a.claim(rec.gameID, full(rec)).status, 503);
  for (Player* p : {&ali_a, &ali_b}) {
    EXPECT_EQ(p->board("today").board, "");
    EXPECT_EQ(p->board("total").userScore, "0");
    EXPECT_EQ(p->stats().winGames, 0);
  }
  // The owner the store knows decides it.
  EXPECT_EQ(ali_b.claim(rec.gameID, full(rec)).body, "YouWin!");
  for (Player* p : {&ali_a, &ali_b}) {
    EXPECT_TRUE(eventually([&] { return p->board("today").board == "ali_1,0,1|"; })) << p->name;
    EXPECT_EQ(p->board("total").board, "ali_1,0,1|");
    EXPECT_TRUE(eventually([&] { return p->stats().winGames == 1; }));
  }
  EXPECT_EQ(sql.run("SELECT count(*) FROM results"), "1");
}

// Wins told while a node's notices were cut off (here: stored without any notice) are on its board once
// its feed is back.
TEST_F(TwoNodes, BoardsCatchUpAfterAGapInTheNotices) {
  Player ali_a(a->port(), "ali_1"), bob_a(a->port(), "bob_2"), ali_b(b->port(), "ali_1");
  ali_a.registration();
  bob_a.registration();
  Sql sql(db_);
  ASSERT_TRUE(sql.listening());
  const std::string ali = sql.run("SELECT id FROM accounts WHERE name = 'ali_1'");
  const std::string bob = sql.run("SELECT id FROM accounts WHERE name = 'bob_2'");
  const std::string day = std::to_string(clock.local_day());
  sql.run("SET session_replication_role = replica");
  for (const char* gid : {"g1", "g2"})
    sql.run(("INSERT INTO results VALUES('" + std::string(gid) + "', " + ali + ", " + bob + ", " + day + ", 5)").c_str());
  sql.run(("UPDATE accounts SET wins = wins + 2 WHERE id = " + ali).c_str());
  sql.run(("UPDATE accounts SET losses = losses + 2 WHERE id = " + bob).c_str());
  EXPECT_EQ(ali_a.board("today").board, "");
  sql.run("SELECT count(pg_terminate_backend(pid)) FROM pg_stat_activity "
          "WHERE datname = current_database() AND query = 'LISTEN pellix'");
  for (Player* p : {&ali_a, &ali_b}) {
    EXPECT_TRUE(eventually([&] { return p->board("today").board == "ali_1,0,2|"; })) << p->name;
    EXPECT_EQ(p->board("total").board, "ali_1,0,2|");
    EXPECT_EQ(p->stats().winGames, 2);
  }
}

// A database that stops answering makes the node answer 503 within its time-out, for writes it would
// confirm and for reads it has to make first; once it answers again, so does the node.
TEST_F(TwoNodes, ANodeWhoseDatabaseIsCutOffAnswers503Quickly) {
  Relay relay(db_port());
  ManualClock c_clock;
  auto c = std::make_unique<Node>(through(relay), "node-c", dir_ / "levels.db", c_clock, 500ms);
  ASSERT_EQ(Player(c->port(), "ali_1").registration().body, "RegisterSuccess|50");
  relay.silence(true);
  // A 503 closes its connection: each request on a new one.
  for (int round = 0; round < 2; ++round) {
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(Player(c->port(), "ali_1").login().status, 503);
    EXPECT_EQ(Player(c->port(), "unknown_5").login().status, 503);  // read from the store first
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 6s) << "round " << round;
  }
  relay.silence(false);
  EXPECT_TRUE(eventually([&] { return Player(c->port(), "ali_1").login().status == 200; }));
  const Got signup = Player(c->port(), "bob_2").registration();
  EXPECT_TRUE(has(signup.body, "RegisterSuccess")) << signup.status << " " << signup.body;
}

// A node that could not renew its lease (cut off from the store) stops answering for its matches from
// memory once the lease has run out; back in touch, it takes them over again and goes on.
TEST_F(TwoNodes, ANodePastItsLeaseStopsAnsweringForItsMatches) {
  Relay relay(db_port());
  auto c = std::make_unique<Node>(through(relay), "node-c", dir_ / "levels.db", clock, 500ms);
  Player ali(c->port(), "ali_1"), bob(c->port(), "bob_2");
  ali.registration();
  bob.registration();
  const std::string gid = pair_up(ali, bob);
  ASSERT_TRUE(has(ali.first_report(gid, "1113").body, "ShowGame"));
  ASSERT_TRUE(has(bob.first_report(gid, "13").body, "ShowGame"));
  Sql sql(db_);
  const std::string epoch = sql.run("SELECT epoch FROM matches WHERE game_id = $1", gid);
  relay.silence(true);
  clock.advance(2s);
  EXPECT_TRUE(has(Player(c->port(), "ali_1").report(gid, "1113").body, "ShowGame"));  // within the lease
  clock.advance(4s);
  for (Player* p : {&ali, &bob}) EXPECT_EQ(Player(c->port(), p->name).report(gid, "1113").status, 503);
  relay.silence(false);
  EXPECT_TRUE(eventually([&] { return has(Player(c->port(), "bob_2").report(gid, "13").body, "ShowGame"); }));
  EXPECT_EQ(std::stoi(sql.run("SELECT epoch FROM matches WHERE game_id = $1", gid)), std::stoi(epoch) + 1);
}
