#include "harness.h"
#include "tests/support/child_process.h"

#include <gtest/gtest.h>

#include <functional>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>

using namespace pellix::server;
using namespace pellix::server::testing;
using pellix::testing::RealServer;
namespace w = pellix::wire;
using namespace std::chrono_literals;

namespace {

class Protocol : public ::testing::Test {
 protected:
  static Settings settings() {
    Settings s;
    s.latest_version = 5;
    s.update_coin = 100;
    s.update_optional = 0;
    s.update_msg = "نسخه جدید آمد";
    return unlimited(s);
  }
  ServerFixture server{settings()};
};

}  // namespace

TEST_F(Protocol, RegistrationAndLogin) {
  Player ali(server, "ali_1");
  EXPECT_EQ(ali.registration().body, "RegisterSuccess|50");
  EXPECT_EQ(ali.registration().body, "RegisterSuccess|0");  // the same device again

  Player thief(server, "ali_1", "another-device");
  Got taken = thief.registration();
  for (auto word : w::kReplyWords) EXPECT_FALSE(has(taken.body, word)) << taken.body;
  EXPECT_EQ(thief.login().status, 403);
  Player nobody(server, "nobody_here");
  EXPECT_EQ(nobody.login().status, 403);

  // Daily gift once per calendar day; an old build hears of the update, with the gift inside.
  EXPECT_EQ(ali.login(4 + 1).body, "NoUpdate|20");
  EXPECT_EQ(ali.login(5).body, "NoUpdate|0");
  server.clock.set_day(server.clock.local_day() + 1);
  Got update = ali.login(4);
  ASSERT_TRUE(has(update.body, "UpdateNotif")) << update.body;
  w::JsonLoginResponse lr;
  ASSERT_TRUE(w::parse_record(update.body, lr));
  EXPECT_EQ(lr.version_code, 5);
  EXPECT_EQ(lr.optional, 0);
  EXPECT_EQ(lr.coin, 100);
  EXPECT_EQ(lr.gift_coin, 20);
  EXPECT_EQ(lr.msg, "نسخه جدید آمد");
  EXPECT_FALSE(has(update.body, "NoUpdate"));
  EXPECT_EQ(ali.stats().maxLevel, 7);  // the login recorded it

  Player bad_name(server, "no");
  EXPECT_EQ(bad_name.registration().body, "InvalidName");
  Player tricky(server, "xShowGamex");
  EXPECT_EQ(tricky.registration().body, "InvalidName");
}

TEST_F(Protocol, RenameOnlyFromTheAccountsOwnDevice) {
  Player ali(server, "ali_1");
  Player bob(server, "bob_2");
  ali.registration();
  bob.registration();
  auto update = [&](const std::string& user, const std::string& device, const std::string& new_name,
                    const std::string& avatar) {
    return ali.c.get(url("/register.php", {{"type", "Update"},
                                           {"username", user},
                                           {"newusername", new_name},
                                           {"avatar", avatar},
                                           {"deviceid", device}}));
  };
  Got other_device = update("bob_2", "dev-ali_1", "stolen_1", "3");
  EXPECT_NE(other_device.body, "UpdateSuccess");
  EXPECT_EQ(other_device.status, 403);
  EXPECT_NE(update("bob_2", "", "stolen_1", "3").status, 200);  // no device identifier at all
  EXPECT_EQ(ali.c.get("/profile.php?username=stolen_1").body, "UnknownUser");  // nothing was renamed

  EXPECT_EQ(update("ali_1", "dev-ali_1", "bob_2", "3").body, "این نام کاربری قبلا انتخاب شده است");
  EXPECT_EQ(update("ali_1", "dev-ali_1", "a|b,c", "3").status, 200);
  EXPECT_NE(update("ali_1", "dev-ali_1", "a|b,c", "3").body, "UpdateSuccess");
  EXPECT_NE(update("ali_1", "dev-ali_1", "ali_new", "20").body, "UpdateSuccess");
  EXPECT_EQ(update("ali_1", "dev-ali_1", "ali_1", "19").body, "UpdateSuccess");  // avatar only
  EXPECT_EQ(update("ali_1", "dev-ali_1", "علی_جدید", "4").body, "UpdateSuccess");

  Player renamed(server, "علی_جدید", "dev-ali_1");
  EXPECT_EQ(renamed.login().status, 200);
  EXPECT_EQ(ali.login().status, 403);  // the old name is gone
  Player newcomer(server, "ali_1", "dev-new");
  EXPECT_EQ(newcomer.registration().body, "RegisterSuccess|50");  // and free again
}

TEST_F(Protocol, WholeMatchFromMatchMakingToResult) {
  Player a(server, "player_a");
  Player b(server, "player_b");
  Player c(server, "player_c");
  a.registration();
  b.registration();
  c.registration();

  EXPECT_EQ(a.connect("FirstRequest").body, "WaitForConnect");
  EXPECT_EQ(a.connect("WaitForConnect").body, "WaitForConnect");
  Got found_b = b.connect("FirstRequest");
  auto rb = record(found_b);
  EXPECT_TRUE(has(found_b.body, "ShowGame"));
  EXPECT_EQ(rb.otherUsername, "player_a");
  EXPECT_EQ(rb.otherProfile, "0");
  EXPECT_EQ(rb.gameID.size(), 32u);  // 128 random bits
  EXPECT_TRUE(rb.rowCol == "23" || rb.rowCol == "22");
  EXPECT_FALSE(rb.tbl.empty());
  EXPECT_FALSE(rb.characters.empty());
  EXPECT_FALSE(rb.hardnes.empty());
  auto ra = record(a.connect("WaitForConnect"));
  EXPECT_EQ(ra.gameID, rb.gameID);
  EXPECT_EQ(ra.otherUsername, "player_b");
  EXPECT_EQ(ra.tbl, rb.tbl);
  const std::string gid = ra.gameID;

  // First reports, then a message each way, each delivered once.
  auto sa = record(a.first_report(gid, "1103"));
  EXPECT_EQ(sa.otherTbl, "");
  EXPECT_TRUE(has(a.first_report(gid, "1103").body, "ShowGame"));
  const std::string chat = "سلام & type=Win";
  auto sb = record(b.report(gid, "1113", chat));
  EXPECT_EQ(sb.otherTbl, "1103");
  EXPECT_EQ(sb.otherMsg, "");
  auto sa2 = record(a.report(gid, found_first(ra), "Sticker:3"));
  EXPECT_EQ(sa2.otherMsg, chat);
  EXPECT_EQ(sa2.otherTbl, "1113");
  EXPECT_EQ(record(a.report(gid, found_first(ra))).otherMsg, "");
  EXPECT_EQ(record(b.report(gid, found_first(rb, 2))).otherMsg, "Sticker:3");
  EXPECT_EQ(record(b.report(gid, found_first(rb, 2))).otherMsg, "");

  // Somebody else may not touch the match.
  EXPECT_EQ(c.report(gid, "2223", "hi").status, 403);
  EXPECT_EQ(c.claim(gid, full(ra)).status, 403);
  EXPECT_EQ(c.leave(gid).status, 403);
  EXPECT_EQ(record(a.report(gid, found_first(ra))).otherMsg, "");

  // The first claim wins; later requests of both sides hear the result.
  EXPECT_EQ(b.claim(gid, full(rb)).body, "YouWin!");
  EXPECT_EQ(a.claim(gid, full(ra)).body, "YouLose!");
  EXPECT_EQ(a.report(gid, "2223").body, "YouLose!");
  EXPECT_EQ(b.claim(gid, full(rb)).body, "YouWin!");
  EXPECT_EQ(b.report(gid, "2223").body, "YouWin!");
  EXPECT_EQ(b.leave(gid).body, "Canceled");  // leaving after the result changes nothing

  auto pa = a.stats();
  auto pb = b.stats();
  EXPECT_EQ(pa.winGames, 0);
  EXPECT_EQ(pa.loseGames, 1);
  EXPECT_EQ(pb.winGames, 1);
  EXPECT_EQ(pb.loseGames, 0);

  auto today = a.board("today");
  EXPECT_EQ(today.board, "player_b,0,1|");
  EXPECT_EQ(today.userScore, "0");
  EXPECT_EQ(b.board("total").userScore, "1");
  EXPECT_EQ(b.board("yesterday").board, "");
  server.clock.set_day(server.clock.local_day() + 1);
  EXPECT_EQ(b.board("yesterday").board, "player_b,0,1|");
  EXPECT_EQ(b.board("today").board, "");
  EXPECT_EQ(b.board("total").board, "player_b,0,1|");
}

TEST_F(Protocol, RematchAcceptedAndRejected) {
  Player a(server, "player_a");
  Player b(server, "player_b");
  a.registration();
  b.registration();
  auto first = pair_records(a, b);
  const std::string gid = first.gameID;
  a.first_report(gid, "13");
  EXPECT_EQ(a.claim(gid, full(first)).body, "YouWin!");

  // After the result both poll for an invitation; b presses rematch and invites a.
  EXPECT_EQ(a.show_request().body, "WaitForRequest");
  EXPECT_EQ(b.invite("player_a").body, "WaitForAccept");
  Got inv = a.show_request();
  EXPECT_TRUE(has(inv.body, "GameRequest"));
  EXPECT_FALSE(has(inv.body, "ShowGame"));
  w::JsonRequestResponse rr;
  ASSERT_TRUE(w::parse_record(inv.body, rr));
  EXPECT_EQ(rr.otherUsername, "player_b");
  EXPECT_EQ(rr.otherAvatar, "0");
  EXPECT_EQ(b.invite("player_a").body, "WaitForAccept");

  Got accepted = a.answer("AcceptRequest", rr.requestID);
  EXPECT_TRUE(has(accepted.body, "ShowAcceptedGame")) << accepted.body;
  EXPECT_FALSE(has(accepted.body, "ShowGame"));  // else the game screen would take it for the running state
  auto ra = record(accepted);
  EXPECT_EQ(ra.otherUsername, "player_b");
  Got for_b = b.invite("player_a");
  EXPECT_TRUE(has(for_b.body, "ShowGame"));
  auto rb = record(for_b);
  EXPECT_EQ(rb.gameID, ra.gameID);
  EXPECT_EQ(rb.otherUsername, "player_a");
  EXPECT_NE(ra.gameID, gid);
  EXPECT_TRUE(has(a.first_report(ra.gameID, "13").body, "ShowGame"));
  EXPECT_TRUE(has(b.first_report(rb.gameID, "13").body, "ShowGame"));

  // b leaves the new match, so a wins it; this time the invitation is turned down.
  EXPECT_EQ(b.leave(rb.gameID).body, "Canceled");
  EXPECT_EQ(a.report(ra.gameID, "13").body, "YouWin!");
  EXPECT_EQ(b.report(rb.gameID, "13").body, "Canceled");
  EXPECT_EQ(a.invite("player_b").body, "WaitForAccept");
  w::JsonRequestResponse rr2;
  ASSERT_TRUE(w::parse_record(b.show_request().body, rr2));
  EXPECT_EQ(rr2.otherUsername, "player_a");
  EXPECT_EQ(a.answer("RejectRequest", rr2.requestID).status, 403);  // not addressed to a
  EXPECT_EQ(b.answer("RejectRequest", rr2.requestID).body, "Rejected");
  EXPECT_EQ(a.invite("player_b").body, "Rejected");
  EXPECT_EQ(b.show_request().body, "WaitForRequest");

  EXPECT_EQ(b.stats().loseGames, 2);  // the first match and the leave
  EXPECT_EQ(a.stats().winGames, 2);
}

TEST_F(Protocol, InvitationsAndQueuePlacesEnd) {
  Player a(server, "player_a");
  Player d(server, "player_d");
  Player e(server, "player_e");
  a.registration();
  d.registration();
  e.registration();
  EXPECT_EQ(a.invite("nobody_at_all").body, "CantFindUser");
  EXPECT_EQ(a.invite("player_a").body, "CantFindUser");

  // Back button: out of the queue.
  EXPECT_EQ(d.connect("FirstRequest").body, "WaitForConnect");
  EXPECT_EQ(d.cancel_request().body, "Disconnected");
  EXPECT_EQ(e.connect("FirstRequest").body, "WaitForConnect");

  EXPECT_EQ(a.invite("player_d").body, "WaitForAccept");
  EXPECT_TRUE(has(d.show_request().body, "GameRequest"));
  server.clock.advance(6s);  // the inviter gave up
  EXPECT_EQ(d.show_request().body, "WaitForRequest");
  server.game().sweep();
  EXPECT_EQ(a.invite("player_d").body, "WaitForAccept");
  w::JsonRequestResponse rr;
  ASSERT_TRUE(w::parse_record(d.show_request().body, rr));
  EXPECT_EQ(a.cancel_request().body, "Disconnected");
  EXPECT_EQ(d.answer("AcceptRequest", rr.requestID).body, "Canceled");
}

TEST_F(Protocol, LateMatchMakingPollsMakeNoGhosts) {
  Player a(server, "player_a");
  Player b(server, "player_b");
  Player c(server, "player_c");
  a.registration();
  b.registration();
  c.registration();
  std::string gid = pair_up(a, b);
  a.first_report(gid, "13");
  // A poll that was in flight when a's screen changed arrives after its first report.
  EXPECT_EQ(a.connect("WaitForConnect").body, "WaitForConnect");
  EXPECT_EQ(a.invite("player_c").body, "WaitForAccept");
  EXPECT_EQ(c.show_request().body, "WaitForRequest");
  EXPECT_EQ(c.connect("FirstRequest").body, "WaitForConnect");  // not paired with a
  // Later, a leaves the match screen without a word and searches again: that is a real search.
  server.clock.advance(4s);
  EXPECT_EQ(record(a.connect("FirstRequest")).otherUsername, "player_c");
}

TEST(Pairing, CancelRequestCallsOffOnlyAMatchNobodyHasBegunOrPaidFor) {
  // a waits, b is paired; then `before` runs and a presses back on match-making.
  struct Case {
    const char* what;
    std::function<void(Player& a, Player& b, const std::string& gid)> before;
    std::string b_next;
    int a_losses, b_wins;
  } cases[] = {
      {"before a's poll brought the record", [](Player&, Player&, const std::string&) {}, "Canceled", 0, 0},
      {"once both have the record", [](Player& a, Player&, const std::string&) { a.connect("WaitForConnect"); },
       "YouWin!", 1, 1},
      {"once b has reported", [](Player&, Player& b, const std::string& gid) { b.first_report(gid, "13"); },
       "YouWin!", 1, 1},
      {"a late one after a's own first report", [](Player& a, Player&, const std::string& gid) {
         a.connect("WaitForConnect");
         a.first_report(gid, "13");
       },
       "ShowGame", 0, 0},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    ServerFixture server;
    Player a(server, "player_a");
    Player b(server, "player_b");
    a.registration();
    b.registration();
    EXPECT_EQ(a.connect("FirstRequest").body, "WaitForConnect");
    const std::string gid = record(b.connect("FirstRequest")).gameID;
    k.before(a, b, gid);
    EXPECT_EQ(a.cancel_request().body, "Disconnected");
    const Got next = b.report(gid, "13");
    EXPECT_EQ(has(next.body, "ShowGame") ? "ShowGame" : next.body, k.b_next);
    EXPECT_EQ(a.stats().loseGames, k.a_losses);
    EXPECT_EQ(b.stats().winGames, k.b_wins);
    EXPECT_EQ(a.stats().winGames + b.stats().loseGames, 0);
  }
}

TEST_F(Protocol, BothPressRematchAtOnce) {
  Player a(server, "player_a");
  Player b(server, "player_b");
  a.registration();
  b.registration();
  EXPECT_EQ(a.invite("player_b").body, "WaitForAccept");
  auto rb = record(b.invite("player_a"));
  auto ra = record(a.invite("player_b"));
  EXPECT_EQ(ra.gameID, rb.gameID);
  EXPECT_TRUE(has(b.show_request().body, "WaitForRequest"));
}

TEST_F(Protocol, RefusalsStoreNothing) {
  Player a(server, "player_a");
  Player b(server, "player_b");
  a.registration();
  b.registration();
  std::string gid = pair_up(a, b);
  auto c = server.client();

  struct Case {
    std::string target;
    int status;
  } cases[] = {
      {"/nothing.php?username=player_a", 400},
      {"/connect.php?username=player_a&type=Dance", 400},
      {"/connect.php?username=player_a", 400},
      {"/game.php?username=player_a&type=ShowGame&tbl=13", 400},             // no game id
      {"/game.php?username=player_a&gameid=" + gid + "&type=ShowGame", 400},  // no board
      {"/game.php?username=player_a&gameid=" + gid + "&type=ShowGame&tbl=1x3", 400},
      {"/game.php?username=player_a&gameid=" + gid + "&type=ShowGame&tbl=1403", 400},  // digits 0 to 3 only
      {"/game.php?username=player_a&gameid=" + gid + "&type=ShowGame&tbl=13&msg=%FF%FE", 400},
      {"/game.php?username=player_a&gameid=" + gid + "&type=ShowGame&tbl=13&msg=" + std::string(201, 'x'), 400},
      {"/game.php?username=player_a&gameid=" + gid + "&type=ShowGame&tbl=13&msg=hi&type=Win", 400},
      {"/game.php?username=player_a&gameid=" + gid + "&type=Win", 400},  // a claim without its board
      {"/game.php?username=player_a&gameid=" + gid + "&type=ShowGame&tbl=13&msg=" + std::string(5000, 'x'), 400},
      {"/leaderboard.php?type=forever&username=player_a", 400},
      {"/login.php?username=player_a&deviceid=dev-player_a&versioncode=four&usercoin=1&usermaxlevel=1", 400},
      {"/login.php?username=player_a&deviceid=dev-player_a&versioncode=4&usercoin=9223372036854775807&usermaxlevel=1",
       400},
      {"/login.php?username=player_a&deviceid=dev-player_a&versioncode=4&usercoin=2147483648&usermaxlevel=1", 400},
      {"/login.php?username=player_a&deviceid=dev-player_a&versioncode=4&usercoin=1&usermaxlevel=-5", 400},
      {"/login.php?username=player_a&deviceid=dev-player_a&versioncode=4&usercoin=1&usermaxlevel=5001", 400},
      {"/register.php?type=Register&username=player_z", 400},  // no device identifier
      {"/request.php?username=player_a&type=AcceptRequest", 400},
  };
  for (const auto& k : cases) {
    // The acting endpoints carry the credential, so that each case is refused for what it tests.
    const bool acting = k.target.rfind("/connect", 0) == 0 || k.target.rfind("/game", 0) == 0 ||
                        k.target.rfind("/request", 0) == 0;
    EXPECT_EQ(c.get(k.target + (acting ? "&deviceid=dev-player_a" : "")).status, k.status) << k.target;
  }

  // None of it reached b, and 200 units is still a message.
  EXPECT_EQ(record(b.report(gid, "13")).otherMsg, "");
  const std::string longest(200, 'x');
  EXPECT_EQ(a.report(gid, "13", longest).status, 200);
  EXPECT_EQ(record(b.report(gid, "13")).otherMsg, longest);
  // Unknown game ids end the match screen rather than keep it polling.
  EXPECT_EQ(a.report(std::string(32, '0'), "13").body, "Canceled");

  // Injection strings are values like any other.
  const char* nasty[] = {"x' OR '1'='1", "'); DROP TABLE accounts;--", "a\"b\\c", "%00", "<script>"};
  for (const char* n : nasty) {
    Player p(server, n);
    EXPECT_EQ(p.registration().body, "InvalidName") << n;
    EXPECT_EQ(p.login().status, 403) << n;
    EXPECT_NE(c.get(url("/profile.php", {{"username", n}})).body.find("Profile"), 0u);
    EXPECT_EQ(a.report(gid, "13", n).status, 200);
    EXPECT_EQ(record(b.report(gid, "13")).otherMsg, n);
  }
  EXPECT_EQ(a.stats().loseGames, 0);
  EXPECT_EQ(a.login().status, 200);  // the accounts table is still there
  EXPECT_EQ(c.get("/testgame.php").body, "0|1");
  EXPECT_EQ(c.get("/testgame.php?playername=player_a").body, "Idle|0");
}

TEST_F(Protocol, StoreSurvivesRestart) {
  {
    Player a(server, "player_a");
    Player b(server, "player_b");
    a.registration();
    b.registration();
    a.login(4, 300, 42);
    Got ok = a.c.get(url("/register.php", {{"type", "Update"},
                                           {"username", "player_a"},
                                           {"newusername", "player_aa"},
                                           {"avatar", "7"},
                                           {"deviceid", "dev-player_a"}}));
    EXPECT_EQ(ok.body, "UpdateSuccess");
    a.name = "player_aa";
    auto m = pair_records(a, b);
    a.first_report(m.gameID, "13");
    EXPECT_EQ(a.claim(m.gameID, full(m)).body, "YouWin!");
    const std::string gid = pair_up(a, b);
    EXPECT_EQ(b.leave(gid).body, "Canceled");  // a wins this one
  }
  server.restart();
  Player a(server, "player_aa", "dev-player_a");
  Player b(server, "player_b");
  EXPECT_EQ(a.login(5).body, "NoUpdate|0");  // same day: the daily gift was already given
  EXPECT_EQ(b.login().status, 200);
  Player thief(server, "player_b", "dev-other");
  EXPECT_EQ(thief.registration().body, "NameTaken");
  auto pa = a.stats();
  EXPECT_EQ(pa.winGames, 2);
  EXPECT_EQ(pa.maxLevel, 7);  // the last login reported 7
  auto pb = b.stats();
  EXPECT_EQ(pb.loseGames, 2);
  EXPECT_EQ(a.board("today").board, "player_aa,7,2|");
  EXPECT_EQ(a.board("total").userScore, "2");
}

// The program itself: the port line, a request, a clean stop on SIGTERM.
TEST(ServerProgram, PrintsItsPortAndStopsOnSigterm) {
  auto dir = make_temp_dir();
  make_level_db(dir / "levels.db");
  RealServer program(PELLIX_SERVER_BIN,
                     {"--data", (dir / "store.db").string(), "--levels", (dir / "levels.db").string(), "--quiet"});
  ASSERT_NE(program.port(), 0) << program.banner();
  {
    Client c(static_cast<std::uint16_t>(program.port()));
    EXPECT_EQ(c.get("/register.php?type=Register&username=prog_user&deviceid=x&market=3").body, "RegisterSuccess|50");
  }
  const int status = program.stop();
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // What was written went to the store before the exit.
  SqliteStorage store((dir / "store.db").string());
  auto accounts = store.load_accounts();
  ASSERT_EQ(accounts.size(), 1u);
  EXPECT_EQ(accounts[0].name, "prog_user");
  EXPECT_EQ(accounts[0].device_hash.find('x'), std::string::npos);  // only the salted hash is kept
  std::filesystem::remove_all(dir);
}
