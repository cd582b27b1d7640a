// The online match on the game screen against a scripted server: reply words, the poll, the win
// claim, one result per match, the payout, the rematch poll and invitations.
#include <sstream>

#include "kit/keyboard_nav.h"
#include "platform/driver.h"
#include "tests/online/online_fixture.h"

namespace pellix::testing {
namespace {

using Match = OnlineFixture;

TEST_F(Match, StartBuildsTheLevelFromTheRecordAndSendsTheFirstReport) {
  startMatch("WaitForNothing");
  EXPECT_TRUE(gm().isOnline);
  EXPECT_EQ(gm().levelID, 0);
  EXPECT_EQ(gm().levelNumberText->text, "مرحله 1");
  EXPECT_EQ(players().otherUserName->text, "sara");
  EXPECT_EQ(players().otherAvatar->picture, UIVelora::avatars[5]);
  EXPECT_EQ(players().myUserName->text, "ali");
  EXPECT_EQ(players().myAvatar->picture, UIVelora::avatars[3]);
  const auto first = requestsOf("ShowGame");
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].path, "/game.php");
  EXPECT_EQ(first[0].get("username"), "ali");
  EXPECT_EQ(first[0].get("gameid"), "g-1");
  EXPECT_EQ(first[0].get("tbl"), "11131013");
  EXPECT_EQ(first[0].count("msg"), 0u);
  // A reply that is none of the words starts nothing.
  run(3);
  EXPECT_EQ(requests().size(), 1u);
}

// Each reply word as the first reply of a match, in the order the screen tests them.
TEST_F(Match, EveryReplyWordInItsOrderOfTests) {
  wire::JsonResponse accepted = matchRecord("ShowAcceptedGame");
  accepted.gameID = "g-2";
  struct Case {
    std::string name, reply, expect;
  } cases[] = {
      {"running", running("", "Canceled"), "running"},   // contains ShowGame before Canceled
      {"win", "YouWin!", "won"},
      {"lose", "YouLose!", "lost"},
      {"not exactly YouWin", "YouWin!!", "nothing"},
      {"invitation", wire::dump_record(invitation()), "invited"},
      {"wait", "xWaitForRequestx", "waited"},
      {"accepted", wire::dump_record(accepted), "rematch"},
      {"rejected", "Rejected", "home"},
      {"canceled", "Canceled", "home"},
      {"empty", "", "nothing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    queued.clear();
    answer("ShowGame", "WaitForNothing");
    answer("ShowRequest", "WaitForRequest");
    startMatch(c.reply);
    GameManager& g = gm();
    OnlineMatch& m = match();
    const bool polling = m.isInvoking("ConnectToServerAgain");
    if (c.expect == "running") {
      EXPECT_TRUE(polling);
      EXPECT_FALSE(m.firstRequest);
      EXPECT_EQ(players().otherMsg->text, "Canceled");
      EXPECT_NE(m.repeatingURL.find("type=ShowGame"), std::string::npos);
    } else {
      EXPECT_TRUE(m.firstRequest);
    }
    if (c.expect == "won" || c.expect == "lost") {
      EXPECT_FALSE(g.isPlaying);
      EXPECT_EQ(m.repeatingURL, OnlineUtility::of(*engine).ShowRequest("ali"));
      EXPECT_TRUE(polling);
      EXPECT_EQ(shown(g.winPanel), c.expect == "won");
      EXPECT_EQ(g.winPanelPlaying, c.expect == "won");
    } else {
      EXPECT_TRUE(g.isPlaying);
    }
    EXPECT_EQ(shown(players().requestPanel), c.expect == "invited");
    if (c.expect == "invited") {
      EXPECT_EQ(m.request_id, "req-9");
    }
    // After a result the rematch poll's first tick has been answered "WaitForRequest".
    const bool waited = c.expect == "waited" || c.expect == "won" || c.expect == "lost";
    EXPECT_EQ(m.waitCount, waited ? 1 : 0);
    if (c.expect == "nothing" || c.expect == "invited" || c.expect == "waited" || c.expect == "rematch") {
      EXPECT_FALSE(polling);
    }
    const std::string next = screenAfter(1.0);
    if (c.expect == "rematch") {
      EXPECT_EQ(next, "Online");
      EXPECT_EQ(match().onlineGameID, "g-2");
    } else if (c.expect == "home") {
      EXPECT_EQ(next, "Velora");
    } else {
      EXPECT_EQ(match().onlineGameID, "g-1");
    }
  }
}

TEST_F(Match, FirstRunningStateStartsTheOnePollAndEachReplyRebuildsItsUrl) {
  answer("ShowGame", running("11131013"));
  startMatch(running());
  // The first tick went out at once with the reply.
  EXPECT_EQ(requestsOf("ShowGame").size(), 2u);
  players().Emoji_Click(7);
  EXPECT_EQ(match().msgToSend, "Sticker:7");
  run(1.3);
  auto polls = requestsOf("ShowGame");
  ASSERT_EQ(polls.size(), 3u);
  // The tick sends the URL that the last reply built; the emoji rides on the next one.
  EXPECT_EQ(polls[2].get("msg"), "");
  run(1.3);
  polls = requestsOf("ShowGame");
  ASSERT_EQ(polls.size(), 4u);
  EXPECT_EQ(polls[3].get("msg"), "Sticker:7");
  EXPECT_EQ(polls[3].count("type"), 1u);
  EXPECT_EQ(match().msgToSend, "");
  run(13);
  EXPECT_EQ(requestsOf("ShowGame").size(), 14u);   // one poll, never two
}

// A server that takes 3 s to answer: with the poll at 1.3 s three exchanges are in flight, each
// carrying the URL of its tick, and their replies are handled in order of arrival.
TEST_F(Match, SlowServerRepliesAreHandledInArrivalOrder) {
  answer("ShowGame", running());
  startMatch(running());
  ASSERT_EQ(requestsOf("ShowGame").size(), 2u);   // the first tick was answered at once
  server->hold(true);
  runHeld(1.3);   // tick 2: still the report
  // Each tick's request is in before the next goes out, so held indices follow the ticks.
  ASSERT_TRUE(server->waitForRequests(3));
  fillBoard();    // the board is full: the next ticks claim the win
  EXPECT_TRUE(match().isOnlineWin);
  runHeld(1.3);   // tick 3
  ASSERT_TRUE(server->waitForRequests(4));
  runHeld(0.35);  // the first held exchange has taken 3 s now
  const auto all = requests();
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(client->inFlight(), 2u);
  EXPECT_EQ(all[2].get("type"), "ShowGame");
  EXPECT_EQ(all[3].get("type"), "Win");
  EXPECT_EQ(all[3].path, "/game.php");
  runHeld(1.0);   // tick 4, after 3 s still open: three in flight
  ASSERT_TRUE(server->waitForRequests(5));
  EXPECT_EQ(client->inFlight(), 3u);
  EXPECT_EQ(requests()[4].get("type"), "Win");

  // Replies arrive out of order: the first claim's, then the report's, then the second claim's.
  const int before = coins();
  answerOnce("Win", "YouWin!");
  deliver(1);
  EXPECT_FALSE(gm().isPlaying);
  EXPECT_TRUE(shown(gm().winPanel));
  EXPECT_EQ(match().repeatingURL, OnlineUtility::of(*engine).ShowRequest("ali"));
  answerOnce("ShowGame", running("21131013", "late"));
  deliver(0);
  // The match has its result: running state from before it changes nothing.
  EXPECT_FALSE(shown(players().otherMsg));
  EXPECT_EQ(match().repeatingURL, OnlineUtility::of(*engine).ShowRequest("ali"));
  answerOnce("Win", "YouWin!");
  deliver(2);
  answer("ShowRequest", "WaitForRequest");
  server->releaseAll();
  run(5);
  EXPECT_EQ(coins(), before + 120);
  EXPECT_EQ(sounds("Win"), 1);
  EXPECT_FALSE(gm().winPanelPlaying);
}

TEST_F(Match, WinPayoutLandsTwelveCoinsOfTenAndLocksTheButtonsMeanwhile) {
  settings().setInt("myCoin", 7);
  answer("ShowGame", running());
  answer("Win", "YouWin!");
  answer("ShowRequest", "WaitForRequest");
  answer("/disconnect.php", "Canceled");
  startMatch(running());
  fillBoard();
  run(1.3);
  ASSERT_TRUE(gm().winPanelPlaying);
  EXPECT_EQ(gm().winCoinText->text, "120");
  EXPECT_EQ(coins(), 127) << "stored when the server's word came";
  EXPECT_EQ(gm().coinText->text, "7");
  controls().Online_Back_click();
  controls().Online_Restart_click();
  controls().Online_CloseLevel_click();
  EXPECT_EQ(requestsOf("CancelGame").size(), 0u);
  run(2.6);
  const int midway = std::stoi(gm().coinText->text);
  EXPECT_GT(midway, 7);
  EXPECT_LT(midway, 127);
  EXPECT_EQ((midway - 7) % 10, 0);
  EXPECT_TRUE(gm().winPanelPlaying);
  run(1.2);
  EXPECT_FALSE(gm().winPanelPlaying);   // the buttons wake before the last coins land
  run(1.0);
  EXPECT_EQ(gm().coinText->text, "127");
  EXPECT_EQ(coins(), 127);
  EXPECT_EQ(sounds("Bonous"), 12);
  EXPECT_EQ(engine->sceneName(), "Online");
}

TEST_F(Match, LossTintsTheMirrorAtOnceAndShowsThePanelLater) {
  answer("ShowRequest", "WaitForRequest");
  startMatch(running("21131013"));
  answerOnce("ShowGame", "YouLose!");
  run(1.3);
  EXPECT_FALSE(gm().isPlaying);
  EXPECT_FALSE(gm().winPanelPlaying);
  px::GameObject* mirror = match().otherTblPanel.get();
  int red = 0;
  for (px::GameObject* c : mirror->children()) {
    if (c->activeSelf()) red += c->getComponent<px::Image>()->color == px::Color::bytes(221, 86, 76) ? 1 : 0;
  }
  EXPECT_EQ(red, 5);
  EXPECT_FALSE(shown(gm().losePanel));
  run(0.75);
  EXPECT_TRUE(shown(gm().losePanel));
  EXPECT_EQ(sounds("Lose"), 1);
  // The buttons are not locked after a loss.
  controls().Online_CloseLevel_click();
  EXPECT_EQ(screenAfter(1.0), "Velora");
}

TEST_F(Match, RematchPollStopsAtTheThirtiethWaitForRequestAndTheRematchButtonStays) {
  answer("ShowRequest", "WaitForRequest");
  startMatch("YouLose!");
  run(28.5);
  EXPECT_EQ(match().waitCount, 29);
  EXPECT_TRUE(match().isInvoking("ConnectToServerAgain"));
  EXPECT_TRUE(gm().nextLevelBTN->activeSelf());
  run(1.0);
  EXPECT_EQ(match().waitCount, 30);
  EXPECT_FALSE(match().isInvoking("ConnectToServerAgain"));
  EXPECT_TRUE(gm().nextLevelBTN->activeSelf());
  run(5);
  EXPECT_EQ(requestsOf("ShowRequest").size(), 30u);
}

TEST_F(Match, AnAcceptedInvitationIsPaidOnceTheServerMakesTheMatch) {
  wire::JsonResponse accepted = matchRecord("ShowAcceptedGame");
  accepted.gameID = "g-2";
  struct Case {
    const char* what;
    int coins;
    std::string answer;
    int presses;
    std::string reply;
    int status;
    int sent, after;
    std::string screen;   // a second after the reply
    const char* notice;   // on the invitation card, or nullptr
  } cases[] = {
      {"made", 150, "AcceptRequest", 1, wire::dump_record(accepted), 200, 1, 50, "Online", nullptr},
      // A double tap, or a retry: the answer again, one fee.
      {"made twice", 150, "AcceptRequest", 2, wire::dump_record(accepted), 200, 2, 50, "Online", nullptr},
      {"lapsed", 150, "AcceptRequest", 1, "Canceled", 200, 1, 150, "Online", TwoPlayerManager::kInvitationGoneText},
      {"rejected", 150, "AcceptRequest", 1, "Rejected", 200, 1, 150, "Velora", nullptr},
      {"failed", 150, "AcceptRequest", 1, "Busy", 503, 1, 150, "Online", nullptr},
      {"too few coins", 50, "AcceptRequest", 1, "Rejected", 200, 0, 50, "Online", TwoPlayerManager::kNoCoinText},
      {"a rejection costs nothing", 50, "RejectRequest", 1, "Rejected", 200, 1, 50, "Velora", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    queued.clear();
    answer("ShowRequest", wire::dump_record(invitation()));
    answer(c.answer, c.reply, c.status);
    answer("ShowGame", running());
    settings().setInt("myCoin", c.coins);
    const std::size_t sentBefore = requestsOf(c.answer).size();
    startMatch("YouLose!");
    ASSERT_TRUE(shown(players().requestPanel));
    EXPECT_FALSE(shown(gm().losePanel));
    // Presses in one go, before any answer is back.
    for (int i = 0; i < c.presses; ++i) {
      if (c.answer == "AcceptRequest") controls().Online_Accept_click();
      else controls().Online_Reject_click();
    }
    settle();
    const auto sent = requestsOf(c.answer);
    ASSERT_EQ(sent.size() - sentBefore, static_cast<std::size_t>(c.sent));
    if (c.sent > 0) {
      EXPECT_EQ(sent.back().path, "/request.php");
      EXPECT_EQ(sent.back().get("requestid"), "req-9");
    }
    EXPECT_EQ(coins(), c.after);
    EXPECT_EQ(shown(players().noCoin), c.notice != nullptr);
    if (c.notice) {
      EXPECT_EQ(players().noCoin->text, c.notice);
    }
    EXPECT_EQ(screenAfter(1.0), c.screen);
    if (std::string(c.what) == "lapsed") {
      EXPECT_EQ(screenAfter(2.5), "Velora");   // home once the notice has been read
    }
  }
}

TEST_F(Match, TheResultPanelsSayHowTheMatchWasDecided) {
  struct Case {
    const char* what;
    bool claim;            // this side filled its board
    double quiet;          // seconds without a running-state reply before the result
    const char* result;
    const char* winNote;   // nullptr: hidden
    const char* loseNote;
  };
  const Case cases[] = {
      {"won by finishing", true, 0, "YouWin!", nullptr, nullptr},
      {"the other left or went quiet", false, 0, "YouWin!", OnlineMatch::kOpponentLeftText, nullptr},
      {"the other finished first", false, 0, "YouLose!", nullptr, OnlineMatch::kOpponentFinishedText},
      {"this side went quiet", false, 12, "YouLose!", nullptr, OnlineMatch::kSilentText},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    queued.clear();
    answer("ShowRequest", "WaitForRequest");
    answer("ShowGame", running());
    answer("Win", c.result);
    startMatch(running());
    run(1.3);
    if (c.quiet > 0) {
      answer("ShowGame", "Busy", 503);
      run(c.quiet);
    }
    if (c.claim) fillBoard();
    else answer("ShowGame", c.result);
    run(1.4);
    ASSERT_FALSE(gm().isPlaying);
    run(0.8);
    const bool won = std::string(c.result) == "YouWin!";
    EXPECT_EQ(shown(gm().winPanel), won);
    EXPECT_EQ(shown(gm().losePanel), !won);
    EXPECT_EQ(shown(match().winNote), c.winNote != nullptr);
    if (c.winNote) {
      EXPECT_EQ(match().winNote->text, c.winNote);
    }
    if (c.loseNote) {
      EXPECT_EQ(match().loseNote->text, c.loseNote);
    }
    // The winner's panel always offers the rematch once the payout is over.
    run(4);
    EXPECT_TRUE(gm().nextLevelBTN->activeSelf());
  }
}

TEST_F(Match, TheMatchEndPlaysOnceAtAnyPace) {
  struct Pace {
    int seed;
    double min, max;
  };
  for (const Pace p : {Pace{1, 0.004, 0.004}, Pace{1, 0.1, 0.1}, Pace{2, 0.004, 0.12}, Pace{3, 0.004, 0.25}}) {
    SCOPED_TRACE(std::to_string(p.seed) + " " + std::to_string(p.max));
    queued.clear();
    settings().setInt("myCoin", 7);
    answer("ShowGame", running());
    answer("Win", "YouWin!");
    answer("ShowRequest", "WaitForRequest");
    startMatch(running());
    px::Random pace(static_cast<std::uint64_t>(p.seed));
    runUneven(1.3, pace, p.min, p.max);
    fillBoard();
    int last = 0, panels = 0, buttons = 0;
    bool panelWas = false, buttonWas = false;
    for (int step = 0; step < 80; ++step) {
      runUneven(0.1, pace, p.min, p.max);
      const int counter = std::stoi(gm().coinText->text);
      EXPECT_GE(counter, last) << "the counter went down at step " << step;
      last = counter;
      const bool panel = shown(gm().winPanel);
      const bool button = panel && gm().nextLevelBTN->localScale().x > 0.5f;
      panels += panel && !panelWas ? 1 : 0;
      buttons += button && !buttonWas ? 1 : 0;
      panelWas = panel;
      buttonWas = button;
    }
    EXPECT_EQ(panels, 1);
    EXPECT_EQ(buttons, 1);
    EXPECT_TRUE(buttonWas);
    EXPECT_EQ(last, 127);
    EXPECT_EQ(coins(), 127);
  }
}

TEST_F(Match, AnInvitationWaitsForItsAnswerAndSaysWhenTheInviterGaveUp) {
  // The same invitation again and again while its panel is up: the poll goes on (that keeps it
  // on the server), and the panel is not shown afresh.
  answer("ShowRequest", wire::dump_record(invitation()));
  answer("AcceptRequest", "Canceled");
  startMatch("YouLose!");
  ASSERT_TRUE(shown(players().requestPanel));
  run(8);
  EXPECT_TRUE(match().isInvoking("ConnectToServerAgain"));
  EXPECT_GE(requestsOf("ShowRequest").size(), 8u);
  EXPECT_TRUE(shown(players().requestPanel));
  EXPECT_FALSE(shown(players().noCoin));

  // One stale "WaitForRequest" (a poll sent before the invitation, answered after it) is no withdrawal.
  answerOnce("ShowRequest", "WaitForRequest");
  run(2.0);
  EXPECT_FALSE(shown(players().noCoin));
  EXPECT_TRUE(shown(players().requestPanel));

  // The inviter gave up: the server has nothing for this player any more.
  answer("ShowRequest", "WaitForRequest");
  run(2.0);
  ASSERT_TRUE(shown(players().noCoin));
  EXPECT_EQ(players().noCoin->text, TwoPlayerManager::kInvitationGoneText);
  run(2.5);
  EXPECT_FALSE(shown(players().requestPanel));
  EXPECT_TRUE(shown(gm().losePanel));
  EXPECT_EQ(engine->sceneName(), "Online");

  // An answer stops the poll: it is sent alone.
  answer("ShowRequest", wire::dump_record(invitation()));
  run(1.0);
  ASSERT_TRUE(shown(players().requestPanel));
  settings().setInt("myCoin", 500);
  controls().Online_Accept_click();
  settle();
  EXPECT_FALSE(match().isInvoking("ConnectToServerAgain"));
}

TEST_F(Match, TheRateUsPromptNeverComesUpOnTheMatchScreen) {
  settings().setInt("Rated", 0);
  UIGame::LevelCount(*engine) = UIGame::kRateUsOnStart - 1;
  answer("ShowGame", running());
  startMatch(running());
  run(1.0);
  EXPECT_FALSE(shown(controls().rateUsPanel));
  EXPECT_EQ(UIGame::LevelCount(*engine), UIGame::kRateUsOnStart - 1);
}

TEST_F(Match, AcceptedRematchOpensAFreshMatchOnTheNewRecord) {
  settings().setInt("myCoin", 300);
  wire::JsonResponse accepted = matchRecord("ShowAcceptedGame");
  accepted.gameID = "g-2";
  accepted.otherProfile = "8";
  answer("ShowRequest", wire::dump_record(invitation()));
  answer("AcceptRequest", wire::dump_record(accepted));
  startMatch("YouWin!");
  run(4.5);   // the payout ends
  ASSERT_TRUE(shown(players().requestPanel));
  answer("ShowGame", running());
  controls().Online_Accept_click();
  settle();
  EXPECT_EQ(sounds("FindWord"), 1);
  EXPECT_EQ(screenAfter(1.0), "Online");
  EXPECT_EQ(match().onlineGameID, "g-2");
  EXPECT_EQ(players().otherAvatar->picture, UIVelora::avatars[8]);
  EXPECT_EQ(coins(), 300 + 120 - 100);
  EXPECT_EQ(requestsOf("ShowGame").back().get("gameid"), "g-2");
}

// A reply the game screen would act on is refused when its record cannot be trusted (a field of
// the wrong type) or its level cannot be played: it counts as a failed request, and acts on
// nothing.
TEST_F(Match, UntrustedRecordsCountAsFailedRequests) {
  const auto withField = [](nlohmann::json j, const char* key, nlohmann::json value) {
    j[key] = std::move(value);
    return j.dump();
  };
  nlohmann::json wideRematch = matchRecord("ShowAcceptedGame");
  wideRematch["characters"] = std::string(5003, 'b');
  const struct {
    const char* name;
    const char* kind;   // the request whose reply it is
    std::string reply, logged;
  } cases[] = {
      {"running state", "ShowGame", withField(matchRecord(), "otherTbl", 111), "field otherTbl is not a string"},
      {"running state", "ShowGame", withField(matchRecord(), "otherMsg", {"hi"}), "field otherMsg is not a string"},
      {"invitation", "ShowRequest", withField(invitation(), "requestID", 9), "field requestID is not a string"},
      {"rematch", "ShowRequest", wideRematch.dump(), "5000 wheel letters, more than 8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    answer("ShowGame", running());
    answer("Win", "YouLose!");
    answer("ShowRequest", "WaitForRequest");
    startMatch(running());
    if (std::string(c.kind) == "ShowRequest") {
      fillBoard();
      run(1.3);
      ASSERT_NE(match().repeatingURL.find("type=ShowRequest"), std::string::npos) << "the rematch poll runs";
    }
    px::log::Capture log;
    answer(c.kind, c.reply);
    run(2.5);
    EXPECT_TRUE(log.contains("Match: reply refused (" + c.logged + "), counted as a failed request"));
    EXPECT_FALSE(shown(gm().searchText));
    run(1.5);
    EXPECT_TRUE(shown(gm().searchText)) << "the third failure in a row";
    EXPECT_TRUE(match().isInvoking("ConnectToServerAgain"));
    EXPECT_FALSE(shown(players().requestPanel));
    EXPECT_EQ(screenAfter(1.0), "Online");
    EXPECT_EQ(match().onlineGameID, "g-1");
  }
}

TEST_F(Match, BackButtonLeavesTheMatchAtOnceOnCanceledOrWithinThreeSeconds) {
  for (const bool answered : {true, false}) {
    SCOPED_TRACE(answered ? "Canceled" : "no answer");
    answer("ShowGame", running());
    answer("CancelGame", answered ? "Canceled" : "Busy", answered ? 200 : 503);
    startMatch(running());
    const std::size_t before = requestsOf("CancelGame").size();
    controls().Online_Back_click();
    // A match in play is given up only once the player says so.
    settle();
    EXPECT_TRUE(shown(match().leavePanel));
    EXPECT_EQ(requestsOf("CancelGame").size(), before);
    press("Online_Stay_click");
    EXPECT_FALSE(shown(match().leavePanel));
    run(1.0);
    EXPECT_EQ(requestsOf("CancelGame").size(), before);
    EXPECT_TRUE(match().isInvoking("ConnectToServerAgain"));
    controls().Online_Back_click();
    press("Online_Leave_click");
    settle();
    EXPECT_FALSE(match().isInvoking("ConnectToServerAgain"));
    EXPECT_EQ(requestsOf("CancelGame").back().get("gameid"), "g-1");
    run(answered ? 1.0 : 2.9);
    EXPECT_EQ(engine->sceneName(), answered ? "Velora" : "Online");
    if (!answered) {
      EXPECT_EQ(screenAfter(1.0), "Velora");
    }
  }
}

TEST_F(Match, RematchButtonInvitesTheOpponentThroughMatchMaking) {
  settings().setInt("myCoin", 0);
  answer("ShowRequest", "WaitForRequest");
  answer("ConnectToFriend", "WaitForAccept");
  startMatch("YouLose!");
  run(1.0);
  controls().Online_Restart_click();
  EXPECT_EQ(settings().getInt("ConnectType", 1), 2);
  EXPECT_EQ(settings().getString("OtherUserName", ""), "sara");
  EXPECT_EQ(settings().getString("OtherProfile", ""), "5");
  EXPECT_EQ(screenAfter(1.0), "ConnectToOnline");
  settle();
  EXPECT_EQ(requestsOf("ConnectToFriend").back().get("otherusername"), "sara");
}

TEST_F(Match, FailedFirstReportIsRetriedUntilTheMatchStarts) {
  answerOnce("ShowGame", "down", 502);
  answerOnce("ShowGame", "down", 502);
  answerOnce("ShowGame", "down", 502);
  answer("ShowGame", running());
  UIConnectToOnline::onlineLevel(*engine) = matchRecord();
  open("Online");
  settle();
  EXPECT_FALSE(shown(gm().searchText));
  run(2.0);
  EXPECT_FALSE(shown(gm().searchText));
  run(2.0);
  EXPECT_TRUE(shown(gm().searchText));   // the third failure in a row
  EXPECT_TRUE(match().firstRequest);
  run(2.0);
  EXPECT_FALSE(match().firstRequest);
  EXPECT_FALSE(shown(gm().searchText));
  EXPECT_TRUE(match().isInvoking("ConnectToServerAgain"));
  // The poll keeps going through failures, showing the label from the third.
  answer("ShowGame", "down", 502);
  run(2.6);
  EXPECT_FALSE(shown(gm().searchText));
  run(1.3);
  EXPECT_TRUE(shown(gm().searchText));
}

TEST_F(Match, HintsAreLimitedToThreePerMatch) {
  settings().setInt("myCoin", 1000);
  answer("ShowGame", running());
  startMatch(running());
  for (int i = 0; i < 4; ++i) controls().Help_click();
  EXPECT_EQ(coins(), 700);
  EXPECT_EQ(controls().onlineHelpCounterTxt->text, "0");
}

TEST_F(Match, GridWordsOfAMatchLeaveTheOfflineSaveAlone) {
  settings().setString("PriviuseLevelFinded", "سلام|");
  settings().setInt("PriviuseLevelFindedID", 12);
  answer("ShowGame", running());
  startMatch(running());
  const auto places = GridWordPlaces(gm().level.answer);
  ASSERT_FALSE(places.empty());
  EXPECT_EQ(gm().CheckAnswer(places[0].word, false), 1);
  EXPECT_EQ(settings().getString("PriviuseLevelFinded", ""), "سلام|");
  EXPECT_EQ(settings().getInt("PriviuseLevelFindedID", 0), 12);
}

TEST_F(Match, ATypedWordIsJudgedAndReportedAsATracedOneIs) {
  answer("ShowGame", running());
  startMatch(running());
  run(2.5);   // the letters have flown to the wheel
  const auto places = GridWordPlaces(gm().level.answer);
  ASSERT_FALSE(places.empty());
  engine->input().typeText(places[0].word);
  engine->step(kFrame);
  engine->input().pressKey(px::Key::Enter);
  run(kFrame);
  EXPECT_EQ(gm().level.words_finded, std::vector<std::string>{places[0].word});
  EXPECT_EQ(sounds("FindWord"), 1);
  // The next report carries the found cells.
  run(1.5);
  const auto polls = requestsOf("ShowGame");
  ASSERT_FALSE(polls.empty());
  EXPECT_NE(polls.back().get("tbl").find('2'), std::string::npos) << polls.back().get("tbl");
}

// A chat line goes out alike from the send button and from Enter in the focused field, once;
// Enter is the field's even while Tab has put the focus ring on a button.
TEST_F(Match, EnterInTheChatFieldSendsTheLineAsTheSendButtonDoes) {
  answer("ShowGame", running());
  startMatch(running());
  std::ostringstream out;
  px::Driver driver(*engine, out, [this](double dt) { run(dt); });
  auto cmd = [&](const std::string& line) { ASSERT_TRUE(driver.command(line)) << line << ": " << driver.error(); };
  cmd("wait 2.5");   // the letters have flown to the wheel
  const struct {
    const char* line;
    const char* send;
  } cases[] = {{"سلام", "click SendMsg_Click"}, {"خوبی؟", "key enter"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.send);
    cmd("click Show_Emoji_Click");
    cmd("click msgToSend");
    cmd(std::string("type ") + c.line);
    cmd("key tab");
    ASSERT_TRUE(KeyboardNav::Instance.get(*engine)->ringShown());
    // Whatever the ring is on counts its presses instead of acting.
    auto* ringed = KeyboardNav::Instance.get(*engine)->focused()->getComponent<px::Button>();
    ASSERT_NE(ringed, nullptr);
    int ringedPresses = 0;
    const auto ringedClick = ringed->onClick;
    ringed->onClick = [&ringedPresses] { ++ringedPresses; };
    const int sentSounds = sounds("SendMessage");
    cmd(c.send);
    EXPECT_EQ(sounds("SendMessage"), sentSounds + 1);
    EXPECT_FALSE(shown(players().chatBox));
    EXPECT_EQ(players().msgToSend.get()->text, "");
    ASSERT_TRUE(shown(players().myMsg));
    EXPECT_EQ(players().myMsg.get()->text, c.line);
    cmd("wait 2.7");   // two polls: the line rides on one of them
    int carried = 0;
    for (const auto& poll : requestsOf("ShowGame")) carried += poll.get("msg") == c.line ? 1 : 0;
    EXPECT_EQ(carried, 1);
    EXPECT_EQ(ringedPresses, 0) << ringed->handler;
    ringed->onClick = ringedClick;
    cmd("wait 2");   // the line's bubble is gone
  }
}

TEST_F(Match, AMatchCalledOffBeforeItBeganGivesTheFeeBack) {
  struct Case {
    const char* what;
    std::string first;  // the reply to the first report
    int first_status;
    bool leave;         // the back button, before any running state came
    int refund;
  } cases[] = {
      {"the first report hears Canceled", "Canceled", 200, false, 100},
      {"Canceled after the match began", running(), 200, false, 0},
      {"this side left before it began", "Busy", 503, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    settings().setInt("myCoin", 50);  // after the fee
    answer("ShowGame", "Canceled");
    answer("CancelGame", "Canceled");
    UIConnectToOnline::onlineLevel(*engine) = matchRecord();
    answerOnce("ShowGame", c.first, c.first_status);
    open("Online");
    if (c.leave) {
      controls().Online_Back_click();
      press("Online_Leave_click");
    }
    settle();
    run(2.0);
    EXPECT_EQ(coins(), 50 + c.refund);
    EXPECT_EQ(screenAfter(1.0), "Velora");
  }
}

}  // namespace
}  // namespace pellix::testing
