// Two game clients against the real game server, in real time: both sign up, search and are
// paired, trace words through the pointer, send an emoji and a chat text; one fills the board and
// wins, the other loses with the red mirror; coins and the server's statistics agree; and a
// rematch is invited, accepted and started. A player who leaves a match loses it to the one who
// stays, and a match goes on across a kill -9 of the server, paid once.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/http/curl_client.h"
#include "tests/support/child_process.h"
#include "tests/support/game_client.h"
#include "tests/support/test_dir.h"
#include "tests/support/game_dumps.h"

namespace {

namespace fs = std::filesystem;

#if defined(PELLIX_SERVER_BIN) && defined(PELLIX_BIN)
#define PELLIX_E2E_READY 1
using pellix::testing::expectPaid;
using pellix::testing::expectRecord;
using pellix::testing::fillTheBoard;
using pellix::testing::GameClient;
using pellix::testing::matchWords;
using pellix::testing::pairClients;
using pellix::testing::waitBoth;

std::vector<std::string> serverArgs(const fs::path& work) {
  std::vector<std::string> args = {"--quiet", "--data", (work / "store.db").string(), "--levels", PELLIX_LEVELS_DB};
  for (const std::string& a : pellix::testing::shortMatchArgs()) args.push_back(a);
  return args;
}

// A fresh server and two clients signed up and paired in a match; `play` gets both, their names
// and the server's address. The files are kept when something failed.
template <class Play>
void pairedMatch(const std::string& prefix, Play play) {
  const fs::path work = pellix::testing::freshTestDir(prefix);
  pellix::testing::RealServer server(PELLIX_SERVER_BIN, serverArgs(work), work / "server.log");
  ASSERT_NE(server.port(), 0) << server.banner();
  {
    GameClient a(PELLIX_BIN, work, "a", server.url()), b(PELLIX_BIN, work, "b", server.url());
    std::pair<std::string, std::string> names;
    ASSERT_NO_FATAL_FAILURE(pairClients(a, b, names));
    play(a, b, names, server.url());
  }
  server.stop();
  if (!::testing::Test::HasFailure()) pellix::testing::removeTestDir(work);
}
#endif

TEST(OnlineEndToEnd, TheOneWhoStaysWinsWhenTheOtherLeaves) {
#ifndef PELLIX_E2E_READY
  GTEST_SKIP() << "the game (pellix) or the game server (pellix-server) is not part of this build";
#else
  if (!fs::exists(PELLIX_BIN) || !fs::exists(PELLIX_SERVER_BIN)) GTEST_SKIP() << "the game or the server is not built";
  pairedMatch("pellix_online_leave_", [](GameClient& a, GameClient& b, const auto& names, const std::string& url) {
    ASSERT_EQ(a.dump("settings").value("myCoin", 0), 150);
    // The leaver is asked first, and says yes.
    a.cmd("click Online_Back_click");
    a.cmd("click Online_Leave_click");
    ASSERT_TRUE(waitBoth(a, b, 8, [&] { return a.scene() == "Velora" && b.dump("match")["winPanel"] == true; }));
    // The one who stays is told why the win is theirs.
    bool told = false;
    for (const auto& t : b.dump("texts")) told = told || t.value("text", "") == "حریفت از بازی رفت یا دیگر جواب نداد؛ برد با توست!";
    EXPECT_TRUE(told);
    expectPaid(b, a);
    expectRecord(url, names.second, 1, 0);
    expectRecord(url, names.first, 0, 1);
  });
#endif
}

TEST(OnlineEndToEnd, AMatchGoesOnAcrossAServerKillAndIsPaidOnce) {
#ifndef PELLIX_E2E_READY
  GTEST_SKIP() << "the game (pellix) or the game server (pellix-server) is not part of this build";
#else
  if (!fs::exists(PELLIX_BIN) || !fs::exists(PELLIX_SERVER_BIN)) GTEST_SKIP() << "the game or the server is not built";
  const fs::path work = pellix::testing::freshTestDir("pellix_online_kill_");
  auto server = std::make_unique<pellix::testing::RealServer>(PELLIX_SERVER_BIN, serverArgs(work), work / "server.log");
  ASSERT_NE(server->port(), 0) << server->banner();
  const int port = server->port();
  const std::string url = server->url();
  {
    GameClient a(PELLIX_BIN, work, "a", url), b(PELLIX_BIN, work, "b", url);
    std::pair<std::string, std::string> names;
    ASSERT_NO_FATAL_FAILURE(pairClients(a, b, names));
    std::vector<std::string> words;
    ASSERT_NO_FATAL_FAILURE(matchWords(a, words));
    ASSERT_TRUE(b.trace(words.back()));
    ASSERT_TRUE(waitBoth(a, b, 6, [&] { return a.dump("match")["mirror"]["found"].get<int>() > 0; }));

    server->kill();
    a.cmd("wait 2");
    b.cmd("wait 2");
    server = std::make_unique<pellix::testing::RealServer>(PELLIX_SERVER_BIN, serverArgs(work),
                                                           work / "server-again.log", port);
    ASSERT_EQ(server->port(), port) << server->banner();

    ASSERT_NO_FATAL_FAILURE(fillTheBoard(a, b, words, 12));
    expectPaid(a, b);
    expectRecord(url, names.first, 1, 0);
    expectRecord(url, names.second, 0, 1);
  }
  server->stop();
  pellix::testing::removeTestDir(work);
#endif
}

TEST(OnlineEndToEnd, TwoClientsPlayAMatchAndStartARematch) {
#ifndef PELLIX_E2E_READY
  GTEST_SKIP() << "the game (pellix) or the game server (pellix-server) is not part of this build";
#else
  if (!fs::exists(PELLIX_BIN) || !fs::exists(PELLIX_SERVER_BIN)) {
    GTEST_SKIP() << "the game or the server binary is not built";
  }
  const fs::path work = pellix::testing::freshTestDir("pellix_online_e2e_");
  pellix::testing::RealServer server(PELLIX_SERVER_BIN, serverArgs(work), work / "server.log");
  ASSERT_NE(server.port(), 0) << server.banner();
  const std::string url = server.url();

  {
    GameClient a(PELLIX_BIN, work, "a", url), b(PELLIX_BIN, work, "b", url);
    // Loading screen, home screen, sign-up; both search and are paired.
    std::pair<std::string, std::string> names;
    ASSERT_NO_FATAL_FAILURE(pairClients(a, b, names));
    const nlohmann::json ma = a.dump("match"), mb = b.dump("match");
    ASSERT_TRUE(ma.is_object());
    ASSERT_EQ(ma["gameID"], mb["gameID"]);
    EXPECT_EQ(a.dump("settings").value("myCoin", 0), 150);
    EXPECT_EQ(b.dump("settings").value("myCoin", 0), 150);

    std::vector<std::string> words;
    ASSERT_NO_FATAL_FAILURE(matchWords(a, words));

    // B finds one word; A sends an emoji, B a chat text.
    ASSERT_TRUE(b.trace(words.back()));
    a.cmd("click Show_Emoji_Click");
    a.cmd("click Emoji_Click 7");
    b.cmd("click Show_Emoji_Click");
    b.cmd("click msgToSend");
    b.cmd("type سلام");
    b.cmd("click SendMsg_Click");
    bool screenshotTaken = false;
    ASSERT_TRUE(waitBoth(a, b, 8, [&] {
      const nlohmann::json x = a.dump("match"), y = b.dump("match");
      if (!screenshotTaken && x["otherMsg"] == "سلام") {
        a.cmd("wait 0.4");   // the mirror is being built up again, cell by cell
        a.cmd("screenshot " + (work / "match.png").string());
        screenshotTaken = true;
      }
      return x["otherMsg"] == "سلام" && y["otherEmoji"] == "emoji_7" && x["mirror"]["found"].get<int>() > 0;
    }));

    // A fills the board and wins; B loses with the red mirror.
    ASSERT_NO_FATAL_FAILURE(fillTheBoard(a, b, words, 8));
    const nlohmann::json lost = b.dump("match");
    EXPECT_EQ(lost["mirror"]["tinted"], lost["mirror"]["cells"]);
    EXPECT_GT(lost["mirror"]["cells"].get<int>(), 0);
    expectPaid(a, b);
    a.cmd("screenshot " + (work / "win.png").string());
    b.cmd("screenshot " + (work / "lose.png").string());
    const int coinsB = b.dump("settings").value("myCoin", 0);
    expectRecord(url, names.first, 1, 0);
    expectRecord(url, names.second, 0, 1);

    // A invites B to a rematch; B accepts; both play the new match.
    a.cmd("click Online_Restart_click");
    ASSERT_TRUE(waitBoth(a, b, 10, [&] { return b.dump("match").value("requestPanel", false); }));
    b.cmd("screenshot " + (work / "request.png").string());
    b.cmd("click Online_Accept_click");
    ASSERT_TRUE(waitBoth(a, b, 12, [&] {
      if (a.scene() != "Online" || b.scene() != "Online") return false;
      const nlohmann::json x = a.dump("match"), y = b.dump("match");
      return x.is_object() && y.is_object() && x["gameID"] == y["gameID"] && x["gameID"] != ma["gameID"];
    }));
    EXPECT_EQ(a.dump("settings").value("myCoin", 0), 170);
    EXPECT_EQ(b.dump("settings").value("myCoin", 0), coinsB - 100);
  }
  server.stop();
  if (const char* keep = std::getenv("PELLIX_E2E_KEEP")) {
    std::printf("e2e files kept in %s (%s)\n", work.c_str(), keep);
  } else {
    pellix::testing::removeTestDir(work);
  }
#endif
}

// Bonus words in a match against the real server: each player's button counts their own, and the
// panel lists them. The level drawn has bonus words (level 1 has none).
TEST(OnlineEndToEnd, EachPlayerSeesTheBonusWordsTheyFoundInTheMatch) {
#ifndef PELLIX_E2E_READY
  GTEST_SKIP() << "the game (pellix) or the game server (pellix-server) is not part of this build";
#else
  if (!fs::exists(PELLIX_BIN) || !fs::exists(PELLIX_SERVER_BIN)) GTEST_SKIP() << "the game or the server is not built";
  const fs::path work = pellix::testing::freshTestDir("pellix_online_bonus_");
  std::vector<std::string> args = serverArgs(work);
  for (std::size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] == "--level-first" || args[i] == "--level-last") args[i + 1] = "20";
  }
  pellix::testing::RealServer server(PELLIX_SERVER_BIN, args, work / "server.log");
  ASSERT_NE(server.port(), 0) << server.banner();
  {
    GameClient a(PELLIX_BIN, work, "a", server.url()), b(PELLIX_BIN, work, "b", server.url());
    std::pair<std::string, std::string> names;
    ASSERT_NO_FATAL_FAILURE(pairClients(a, b, names));
    a.cmd("wait 2.5");
    b.cmd("wait 2.5");
    a.cmd("screenshot " + (work / "bonus-none.png").string());
    for (const char* w : {"با", "از", "یا"}) {   // با، از، یا
      a.cmd(std::string("type ") + w);
      a.cmd("key enter");
      a.cmd("wait 0.8");
    }
    b.cmd("type بی");   // بی
    b.cmd("key enter");
    b.cmd("wait 2");
    a.cmd("wait 1.5");
    const nlohmann::json mine = a.dump("bonus"), theirs = b.dump("bonus");
    EXPECT_EQ(mine["count"], 3) << mine.dump();
    EXPECT_EQ(mine["button"], "3");
    EXPECT_EQ(mine["words"], nlohmann::json::array({"با", "از", "یا"}));
    EXPECT_EQ(mine["toFind"], 4);
    EXPECT_EQ(theirs["words"], nlohmann::json::array({"بی"}));
    a.cmd("screenshot " + (work / "bonus-button.png").string());
    a.cmd("click BonusWords_click");
    a.cmd("wait 0.6");
    EXPECT_EQ(a.dump("bonus")["open"], true);
    a.cmd("screenshot " + (work / "bonus-panel.png").string());
  }
  server.stop();
  if (!std::getenv("PELLIX_E2E_KEEP") && !::testing::Test::HasFailure()) pellix::testing::removeTestDir(work);
#endif
}

// The loser asks for the rematch and the winner takes a while to answer: the invitation waits.
TEST(OnlineEndToEnd, ARematchAskedByTheLoserWaitsForALateAnswer) {
#ifndef PELLIX_E2E_READY
  GTEST_SKIP() << "the game (pellix) or the game server (pellix-server) is not part of this build";
#else
  if (!fs::exists(PELLIX_BIN) || !fs::exists(PELLIX_SERVER_BIN)) GTEST_SKIP() << "the game or the server is not built";
  pairedMatch("pellix_online_late_", [](GameClient& a, GameClient& b, const auto&, const std::string&) {
    const std::string first = a.dump("match")["gameID"];
    std::vector<std::string> words;
    ASSERT_NO_FATAL_FAILURE(matchWords(a, words));
    ASSERT_NO_FATAL_FAILURE(fillTheBoard(a, b, words, 8));
    a.cmd("wait 4");
    b.cmd("wait 4");
    b.cmd("click Online_Restart_click");
    ASSERT_TRUE(waitBoth(a, b, 10, [&] { return a.dump("match").value("requestPanel", false); }));
    // Seven seconds to think it over: still asked, the inviter still waiting.
    waitBoth(a, b, 7, [] { return false; });
    EXPECT_TRUE(a.dump("match").value("requestPanel", false));
    EXPECT_EQ(b.scene(), "ConnectToOnline");
    a.cmd("click Online_Accept_click");
    ASSERT_TRUE(waitBoth(a, b, 12, [&] {
      if (a.scene() != "Online" || b.scene() != "Online") return false;
      const nlohmann::json x = a.dump("match"), y = b.dump("match");
      return x.is_object() && y.is_object() && x["gameID"] == y["gameID"] && x["gameID"] != first;
    }));
  });
#endif
}

}  // namespace
