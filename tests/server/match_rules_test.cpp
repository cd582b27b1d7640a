// How matches, invitations and queue places end, with both sides' next replies and the statistics.
#include "harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>

using namespace pellix::server;
using namespace pellix::server::testing;
namespace w = pellix::wire;
using namespace std::chrono_literals;

namespace {

// Two players in a running match; c is nobody's opponent.
struct Match {
  explicit Match(ServerFixture& s, bool a_reports = true) : a(s, "player_a"), b(s, "player_b"), c(s, "player_c") {
    a.registration();
    b.registration();
    c.registration();
    rec = pair_records(a, b);
    gid = rec.gameID;
    board = full(rec);
    partial = board;
    std::replace(partial.begin(), partial.end(), '2', '1');
    if (a_reports) {
      EXPECT_TRUE(has(a.first_report(gid, partial).body, "ShowGame"));
    }
    EXPECT_TRUE(has(b.first_report(gid, partial).body, "ShowGame"));
  }
  Player a, b, c;
  w::JsonResponse rec;
  std::string gid, board, partial;
};

// A running-state record is the word the game tests for; the rest are whole replies.
std::string word(const Got& g) { return has(g.body, "ShowGame") ? "ShowGame" : g.body; }

// b says nothing for S seconds while a reports half-way and at the end; the reply to a's last report.
template <int S>
Got b_silent_for(ServerFixture& s, Match& m) {
  const auto half = std::chrono::milliseconds(S * 500);
  s.clock.advance(half);
  m.a.report(m.gid, m.partial);
  s.clock.advance(half);
  return m.a.report(m.gid, m.partial);
}

struct Stats {
  std::int64_t a_wins, a_losses, b_wins, b_losses;
};

// Both sides' next reports after what a case did, and the counts the server keeps.
void expect_next_and_counts(Match& m, const std::string& a_next, const std::string& b_next, const Stats& stats) {
  EXPECT_EQ(word(m.a.report(m.gid, m.partial)), a_next);
  EXPECT_EQ(word(m.b.report(m.gid, m.partial)), b_next);
  const auto sa = m.a.stats();
  const auto sb = m.b.stats();
  EXPECT_EQ(sa.winGames, stats.a_wins);
  EXPECT_EQ(sa.loseGames, stats.a_losses);
  EXPECT_EQ(sb.winGames, stats.b_wins);
  EXPECT_EQ(sb.loseGames, stats.b_losses);
  EXPECT_EQ(m.a.board("today").userScore, std::to_string(stats.a_wins));
}

}  // namespace

TEST(MatchEndings, EachEventWithBothSidesNextRepliesAndTheCounts) {
  struct Case {
    const char* what;
    bool a_reports_first;
    std::function<Got(ServerFixture&, Match&)> act;
    std::string reply;   // to the acting request
    std::string a_next;  // a's next report
    std::string b_next;  // b's next report
    Stats stats;
  } cases[] = {
      {"a leaves mid-match", true, [](ServerFixture&, Match& m) { return m.a.leave(m.gid); }, "Canceled", "Canceled",
       "YouWin!", {0, 1, 1, 0}},
      {"b silent for 14 s while a reports", true, b_silent_for<14>, "ShowGame", "ShowGame", "ShowGame", {0, 0, 0, 0}},
      {"b silent for exactly 15 s while a reports", true, b_silent_for<15>, "ShowGame", "ShowGame", "ShowGame",
       {0, 0, 0, 0}},
      {"b silent for 16 s while a reports", true, b_silent_for<16>, "YouWin!", "YouWin!", "YouLose!", {1, 0, 0, 1}},
      {"claim with an incomplete board", true, [](ServerFixture&, Match& m) { return m.a.claim(m.gid, m.partial); },
       "Forbidden", "ShowGame", "ShowGame", {0, 0, 0, 0}},
      {"claim before the first report", false, [](ServerFixture&, Match& m) { return m.a.claim(m.gid, m.board); },
       "Forbidden", "ShowGame", "ShowGame", {0, 0, 0, 0}},
      {"claim by a third party with the right game id", true,
       [](ServerFixture&, Match& m) { return m.c.claim(m.gid, m.board); }, "Forbidden", "ShowGame", "ShowGame",
       {0, 0, 0, 0}},
      {"claim in a player's name from another device", true,
       [](ServerFixture& s, Match& m) {
         Player thief(s, "player_a", "dev-player_c");
         return thief.claim(m.gid, m.board);
       },
       "Forbidden", "ShowGame", "ShowGame", {0, 0, 0, 0}},
      {"rightful claim", true, [](ServerFixture&, Match& m) { return m.a.claim(m.gid, m.board); }, "YouWin!",
       "YouWin!", "YouLose!", {1, 0, 0, 1}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    ServerFixture server;
    Match m(server, k.a_reports_first);
    EXPECT_EQ(word(k.act(server, m)), k.reply);
    expect_next_and_counts(m, k.a_next, k.b_next, k.stats);
  }
}

TEST(MatchEndings, AMatchNobodyReportsOnIsDroppedCountingNothing) {
  ServerFixture server;
  Match m(server);
  server.clock.advance(11min);
  server.game().sweep();
  EXPECT_EQ(m.a.report(m.gid, m.partial).body, "Canceled");
  EXPECT_EQ(m.a.stats().loseGames + m.b.stats().loseGames, 0);
}

TEST(Invitations, AnsweredLapsedAndUnheard) {
  struct Case {
    const char* what;
    std::function<void(ServerFixture&, Player&, Player&, const std::string& rid)> act;
  } cases[] = {
      {"a reject after the accept changes nothing: both are in the match",
       [](ServerFixture&, Player& a, Player& b, const std::string& rid) {
         auto accepted = b.answer("AcceptRequest", rid);
         ASSERT_TRUE(has(accepted.body, "ShowAcceptedGame")) << accepted.body;
         auto again = b.answer("RejectRequest", rid);
         EXPECT_TRUE(has(again.body, "ShowAcceptedGame")) << again.body;
         const auto ra = record(a.invite("player_b"));
         EXPECT_EQ(ra.gameID, record(accepted).gameID);
         EXPECT_TRUE(has(a.first_report(ra.gameID, "13").body, "ShowGame"));
         EXPECT_TRUE(has(b.first_report(ra.gameID, "13").body, "ShowGame"));
       }},
      {"an accept after the invitation lapsed answers Canceled and makes no match",
       [](ServerFixture& s, Player& a, Player& b, const std::string& rid) {
         s.clock.advance(6s);  // the inviter stopped polling
         EXPECT_EQ(b.answer("AcceptRequest", rid).body, "Canceled");
         EXPECT_EQ(s.game().counts().games, 0u);
         EXPECT_EQ(a.invite("player_b").body, "WaitForAccept");  // a new invitation
       }},
      {"the inviter hears CantFindUser once the invited player stops asking for 5 s",
       [](ServerFixture& s, Player& a, Player& b, const std::string&) {
         s.clock.advance(1500ms);
         EXPECT_EQ(a.invite("player_b").body, "WaitForAccept");
         s.clock.advance(3s);  // 4.5 s since b asked
         EXPECT_EQ(a.invite("player_b").body, "WaitForAccept");
         s.clock.advance(1500ms);  // 6 s
         EXPECT_EQ(a.invite("player_b").body, "CantFindUser");
         EXPECT_EQ(b.show_request().body, "WaitForRequest");
       }},
      {"a reject before any accept is told to the inviter once",
       [](ServerFixture&, Player& a, Player& b, const std::string& rid) {
         EXPECT_EQ(b.answer("RejectRequest", rid).body, "Rejected");
         EXPECT_EQ(b.answer("AcceptRequest", rid).body, "Rejected");
         EXPECT_EQ(a.invite("player_b").body, "Rejected");
         EXPECT_EQ(a.invite("player_b").body, "WaitForAccept");
       }},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    ServerFixture server;
    Player a(server, "player_a");
    Player b(server, "player_b");
    a.registration();
    b.registration();
    EXPECT_EQ(a.invite("player_b").body, "WaitForAccept");
    w::JsonRequestResponse rr;
    ASSERT_TRUE(w::parse_record(b.show_request().body, rr));
    k.act(server, a, b, rr.requestID);
    EXPECT_EQ(a.stats().winGames + a.stats().loseGames + b.stats().winGames + b.stats().loseGames, 0);
  }
}

TEST(MatchMaking, AWaitingPlayerIsPairedOnlyWhileItPolls) {
  const struct {
    std::chrono::milliseconds since_poll;
    bool paired;
  } cases[] = {{1900ms, true}, {4s, true}, {6s, false}, {11s, false}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.since_poll.count());
    ServerFixture server;
    Player a(server, "player_a");
    Player b(server, "player_b");
    a.registration();
    b.registration();
    EXPECT_EQ(a.connect("FirstRequest").body, "WaitForConnect");
    server.clock.advance(k.since_poll);
    EXPECT_EQ(has(b.connect("FirstRequest").body, "ShowGame"), k.paired);
    // One that was not paired lost its place; now b waits, and a's next poll finds b.
    EXPECT_TRUE(has(a.connect("WaitForConnect").body, "ShowGame"));
  }
}

TEST(Credentials, EveryRequestThatActsForAPlayerNeedsItsDevice) {
  ServerFixture server;
  Player a(server, "player_a");
  Player b(server, "player_b");
  a.registration();
  b.registration();
  const std::string gid = pair_up(a, b);
  const std::string cases[] = {
      "/connect.php?username=player_a&type=WaitForConnect",
      "/disconnect.php?username=player_a&type=CancelRequest",
      "/game.php?username=player_a&gameid=" + gid + "&type=ShowGame&tbl=13",
      "/request.php?username=player_a&type=ShowRequest",
  };
  auto c = server.client();
  for (const auto& target : cases) {
    SCOPED_TRACE(target);
    EXPECT_EQ(c.get(target).status, 400);
    EXPECT_EQ(c.get(target + "&deviceid=").status, 400);
    EXPECT_EQ(c.get(target + "&deviceid=dev-player_b").status, 403);
    EXPECT_EQ(c.get(target + "&deviceid=dev-player_a").status, 200);
    EXPECT_EQ(c.get(target + "&deviceid=dev-player_a").status, 200);  // remembered: the same answer
    EXPECT_EQ(c.get(target + "&deviceid=dev-player_a2").status, 403);
  }
  EXPECT_EQ(c.get("/profile.php?username=player_a").status, 200);
  EXPECT_EQ(c.get("/leaderboard.php?type=today&username=player_a").status, 200);
  EXPECT_EQ(c.get("/testgame.php").status, 200);
  for (const auto& line : server.logged()) EXPECT_EQ(line.find("dev-"), std::string::npos) << line;
}

TEST(Restart, ARunningMatchGoesOnWithItsBoardsAndMessages) {
  ServerFixture server;
  std::string gid, board, hinted, game_de;
  {
    Match m(server);
    gid = m.gid;
    board = m.board;
    hinted = found_first(m.rec);
    EXPECT_TRUE(has(m.a.report(gid, hinted, "سلام").body, "ShowGame"));
  }
  {
    // A pairing whose record one side has not fetched yet also survives.
    Player d(server, "player_d");
    Player e(server, "player_e");
    d.registration();
    e.registration();
    EXPECT_EQ(d.connect("FirstRequest").body, "WaitForConnect");
    game_de = record(e.connect("FirstRequest")).gameID;
  }

  server.restart();
  Player a(server, "player_a");
  Player b(server, "player_b");
  const auto rb = record(b.report(gid, "13"));
  EXPECT_EQ(rb.otherMsg, "سلام");
  EXPECT_EQ(rb.otherTbl, hinted);
  EXPECT_TRUE(has(a.report(gid, hinted).body, "ShowGame"));
  EXPECT_EQ(a.claim(gid, board).body, "YouWin!");
  EXPECT_EQ(b.report(gid, "13").body, "YouLose!");
  EXPECT_EQ(a.stats().winGames, 1);
  EXPECT_EQ(b.stats().loseGames, 1);
  Player d(server, "player_d");
  EXPECT_EQ(record(d.connect("WaitForConnect")).gameID, game_de);

  server.restart();  // a decided match still answers with its result, and counts nothing again
  Player a2(server, "player_a");
  EXPECT_EQ(a2.report(gid, "13").body, "YouWin!");
  EXPECT_EQ(a2.stats().winGames, 1);
}

TEST(Names, LookAlikeLettersMakeTheSameName) {
  ServerFixture server;
  struct Case {
    std::string first, second;
  } cases[] = {
      {"علیرضا", "علي\u0631ضا"},  // Persian yeh, then Arabic yeh
      {"کاوه_1", "كاوه_1"},       // Persian kaf, then Arabic kaf
      {"ali_۱۲", "ali_12"},         // Persian digits, then Latin ones
      {"کاوه", "کاوۀ"},             // heh, then heh with yeh above
      {"خانۀ_من", "خانهٔ_من"},       // heh with yeh above, then heh and hamza
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.first);
    Player p(server, k.first);
    EXPECT_EQ(p.registration().body, "RegisterSuccess|50");
    Player twin(server, k.second, "dev-other");
    EXPECT_EQ(twin.registration().body, "NameTaken");
    EXPECT_EQ(twin.login().status, 403);
    Player same_device(server, k.second, p.device);
    EXPECT_EQ(same_device.login().status, 200);  // the same account, whichever form is typed
  }
  Player renamer(server, "renamer_1");
  renamer.registration();
  Got taken = renamer.c.get(url("/register.php", {{"type", "Update"},
                                                  {"username", "renamer_1"},
                                                  {"newusername", "كاوه_1"},
                                                  {"avatar", "1"},
                                                  {"deviceid", "dev-renamer_1"}}));
  EXPECT_EQ(taken.body, "این نام کاربری قبلا انتخاب شده است");
  // Stored as written.
  ASSERT_TRUE(server.game().flush());
  SqliteStorage store((server.dir() / "store.db").string());
  std::vector<std::string> names;
  for (const auto& a : store.load_accounts()) names.push_back(a.name);
  for (const auto& k : cases) EXPECT_NE(std::find(names.begin(), names.end(), k.first), names.end()) << k.first;
}

TEST(PlayOnlyClaims, OnlyWholeWordsAtAPersonsPaceFillTheBoardThatWins) {
  // a's boards, each after a pause from its first report (sent at the pairing); at a floor of 250 ms.
  struct Step {
    std::chrono::milliseconds after;
    std::function<std::string(const Match&)> board;
    bool claim;
    std::string reply;
  };
  auto hidden = [](const Match& m) { return m.partial; };
  auto one_word = [](const Match& m) {
    std::string b = m.partial;
    const auto words = word_cells(m.rec.rowCol, m.rec.tbl);
    for (std::uint8_t k : words.at(0)) b[k] = '2';
    return b;
  };
  auto one_cell = [](const Match& m) { return found_first(m.rec); };
  auto all = [](const Match& m) { return m.board; };
  struct Case {
    const char* what;
    int hints;
    std::vector<Step> steps;
    std::string a_next, b_next;
    Stats stats;
    std::size_t refused;
  } cases[] = {
      {"a forged claim right after pairing", 3, {{0ms, all, true, "Forbidden"}}, "ShowGame", "ShowGame", {0, 0, 0, 0}, 1},
      {"a claim of more words than the time since the pairing holds", 3,
       {{300ms, one_word, false, "ShowGame"}, {100ms, all, true, "Forbidden"}, {100ms, all, true, "YouWin!"}},
       "YouWin!", "YouLose!", {1, 0, 0, 1}, 1},
      {"reports faster than the floor, then the claim at the pace", 3,
       {{400ms, all, false, "Forbidden"}, {200ms, all, true, "YouWin!"}}, "YouWin!", "YouLose!", {1, 0, 0, 1}, 1},
      {"a report with a cell that no word explains, past the hints", 0,
       {{1s, one_cell, false, "Forbidden"}, {1s, all, true, "YouWin!"}}, "YouWin!", "YouLose!", {1, 0, 0, 1}, 1},
      {"a hinted cell within the hints", 1, {{1s, one_cell, false, "ShowGame"}, {1s, all, true, "YouWin!"}}, "YouWin!",
       "YouLose!", {1, 0, 0, 1}, 0},
      {"a claim on a board that is not full", 3, {{2s, one_word, true, "Forbidden"}}, "ShowGame", "ShowGame",
       {0, 0, 0, 0}, 1},
      {"a late report that shows less loses nothing", 3,
       {{1s, all, false, "ShowGame"}, {0ms, one_word, false, "ShowGame"}, {0ms, hidden, true, "YouWin!"}}, "YouWin!",
       "YouLose!", {1, 0, 0, 1}, 0},
      // The driver traces a three-letter word in 0.3 s and the next at once; the claim carries the last one.
      {"honest play at the driver's fastest", 3, {{300ms, one_word, false, "ShowGame"}, {300ms, all, true, "YouWin!"}},
       "YouWin!", "YouLose!", {1, 0, 0, 1}, 0},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    Settings settings = unlimited();
    settings.word_floor = 250ms;
    settings.match_hints = k.hints;
    ServerFixture server(settings);
    Match m(server);
    for (const Step& step : k.steps) {
      server.clock.advance(step.after);
      const std::string b = step.board(m);
      EXPECT_EQ(word(step.claim ? m.a.claim(m.gid, b) : m.a.report(m.gid, b)), step.reply);
    }
    expect_next_and_counts(m, k.a_next, k.b_next, k.stats);
    EXPECT_EQ(server.game().counts().refused_plays, k.refused);
    const auto lines = server.logged();
    const auto named = std::count_if(lines.begin(), lines.end(), [](const std::string& l) {
      return has(l, "refused") && has(l, "player_a");
    });
    EXPECT_EQ(static_cast<std::size_t>(named), k.refused);
  }
}

TEST(Invitations, AccountsThatInviteWithoutEndNeverKeepAFriendOut) {
  ServerFixture server;
  Player v(server, "victim_1"), f(server, "friend_1");
  std::vector<std::unique_ptr<Player>> flood;
  for (int i = 0; i < 5; ++i) flood.push_back(std::make_unique<Player>(server, "flood_" + std::to_string(i)));
  v.registration();
  f.registration();
  for (auto& p : flood) p->registration();
  // v and f played a match: f is a friend.
  const std::string gid = pair_up(v, f);
  EXPECT_EQ(f.leave(gid).body, "Canceled");
  for (int round = 0; round < 24; ++round) {
    for (auto& p : flood) EXPECT_EQ(p->invite("victim_1").body, "WaitForAccept");
    EXPECT_EQ(f.invite("victim_1").body, "WaitForAccept") << round;
    w::JsonRequestResponse shown;
    ASSERT_TRUE(w::parse_record(v.show_request().body, shown));
    EXPECT_EQ(shown.otherUsername, "friend_1");
    server.clock.advance(1s);
  }
  // The friend's and the three newest strangers'; the older ones lapsed, and none heard CantFindUser.
  EXPECT_EQ(server.game().counts().invites, 4u);
}

TEST(Chat, ControlAndBidiCharactersAreDroppedBeforeTheMessageIsStored) {
  const struct {
    const char* what;
    std::string sent, delivered;
  } cases[] = {
      {"ZWNJ stays", "می\u200cخواهم", "می\u200cخواهم"},
      {"controls", "a\tb\r\nc\x1b[31m\x7f\u0085", "abc[31m"},
      {"bidi overrides, embeddings and isolates",
       "\u202eتقلب\u202c \u2066x\u2069\u202a\u202b\u202d\u2067\u2068\u200e\u200f\u061c", "تقلب x"},
      {"BOM and zero-width spaces", "\ufeffسلام\u200b\u2060", "سلام"},
      {"the emoji joiner stays", "\U0001F468\u200d\U0001F469", "\U0001F468\u200d\U0001F469"},
      {"nothing left: no message", "\u202e\u200b", ""},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    ServerFixture server;
    Match m(server);
    EXPECT_EQ(m.a.report(m.gid, m.partial, k.sent).status, 200);
    EXPECT_EQ(record(m.b.report(m.gid, m.partial)).otherMsg, k.delivered);
  }
}

namespace {

// Counts the match rows the server writes.
class CountingStore final : public Storage {
 public:
  std::vector<AccountRow> load_accounts() override { return m_.load_accounts(); }
  std::vector<MatchRow> load_matches() override { return m_.load_matches(); }
  std::vector<DayScore> load_day_scores(std::int64_t d) override { return m_.load_day_scores(d); }
  Transfers load_transfers() override { return m_.load_transfers(); }
  bool apply(const std::vector<Write>& b, std::string& e) override {
    for (const auto& w : b) rows += std::holds_alternative<MatchRow>(w) ? 1 : 0;
    return m_.apply(b, e);
  }
  std::atomic<int> rows{0};

 private:
  MemoryStorage m_;
};

}  // namespace

// A poll that changes nothing a failover must keep writes no row: only a board with a word more, a message
// sent or delivered, a decision, and now and then a sign of life.
TEST(MatchRows, AreWrittenWhenWhatAFailoverKeepsChanges) {
  const auto dir = make_temp_dir();
  make_level_db(dir / "levels.db");
  CountingStore store;
  ManualClock clock;
  GameServer game(unlimited(), load_levels((dir / "levels.db").string(), 1, 5000).levels, store, clock, {});
  auto get = [&](const std::string& target) { return game.resolve(game.handle(target)).body; };
  auto as = [](const char* who) { return std::string("&username=") + who + "&deviceid=dev-" + who; };
  for (const char* who : {"ali_1", "bob_2"}) get("/register.php?type=Register" + as(who));
  get("/connect.php?type=FirstRequest" + as("ali_1"));
  const auto rec = nlohmann::json::parse(get("/connect.php?type=FirstRequest" + as("bob_2")));
  const std::string gid = rec.at("gameID");
  // Boards of the match's level: nothing found, and its first word found.
  std::string none = full_board(rec.at("rowCol"), rec.at("tbl")).value_or("");
  std::replace(none.begin(), none.end(), '2', '1');
  std::string word = none;
  const auto words = word_cells(rec.at("rowCol"), rec.at("tbl"));
  for (std::uint8_t k : words.at(0)) word[k] = '2';
  auto report = [&](const char* who, const std::string& tbl, const std::string& msg = "") {
    return get("/game.php?type=ShowGame&gameid=" + gid + "&tbl=" + tbl + (msg.empty() ? "" : "&msg=" + msg) + as(who));
  };
  report("ali_1", none);
  report("bob_2", none);
  auto written = [&] {
    EXPECT_TRUE(game.flush());
    return store.rows.exchange(0);
  };
  written();
  struct Case {
    const char* what;
    std::function<void()> polls;
    int rows;
  };
  const Case cases[] = {
      {"the same boards", [&] { for (int i = 0; i < 5; ++i) report("ali_1", none), report("bob_2", none); }, 0},
      {"a word found", [&] { report("ali_1", word); }, 1},
      {"a message sent", [&] { report("ali_1", word, "hi"); }, 1},
      {"the message delivered", [&] { report("bob_2", none); }, 1},
      {"a minute of the same boards",
       [&] {
         for (int i = 0; i < 7; ++i) clock.advance(10s), report("ali_1", word), report("bob_2", none);
       },
       1},
  };
  for (const auto& c : cases) {
    c.polls();
    EXPECT_EQ(written(), c.rows) << c.what;
  }
  std::filesystem::remove_all(dir);
}
