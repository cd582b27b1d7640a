// Match-making against a scripted server: the first reply's pause, the two polls, failures and
// their retries, giving up, and the fee on a match found.
#include <functional>
#include <limits>

#include "tests/online/online_fixture.h"

namespace pellix::testing {
namespace {

struct MatchMaking : OnlineFixture {
  UIConnectToOnline& ui() { return *UIConnectToOnline::Instance.get(*engine); }
  void invite() {
    settings().setInt("ConnectType", 2);
    settings().setString("OtherUserName", "sara");
    settings().setString("OtherProfile", "5");
  }
};

TEST_F(MatchMaking, SearchPollStartsOneSecondAfterTheFirstWaitingReply) {
  answer("FirstRequest", "WaitForConnect");
  answer("WaitForConnect", "WaitForConnect");
  open("ConnectToOnline");
  settle();
  EXPECT_EQ(ui().myUserName->text, "ali");
  EXPECT_EQ(ui().myProfile->picture, UIVelora::avatars[3]);
  EXPECT_EQ(ui().searchText->text, UIConnectToOnline::kSearchText);
  run(0.95);
  EXPECT_EQ(requestsOf("WaitForConnect").size(), 0u);
  run(0.1);
  EXPECT_EQ(requestsOf("WaitForConnect").size(), 1u);   // the first tick at once
  run(6.0);
  EXPECT_EQ(requestsOf("WaitForConnect").size(), 4u);   // then every 2 s; repeats change nothing
  EXPECT_EQ(requestsOf("FirstRequest").size(), 1u);
  EXPECT_EQ(ui().searchText->text, UIConnectToOnline::kSearchText);
  EXPECT_EQ(ui().searchText->color, UIConnectToOnline::kWaitColor);
  EXPECT_EQ(engine->sceneName(), "ConnectToOnline");
}

TEST_F(MatchMaking, SearchingShufflesTheAvatarsInListOrder) {
  answer("FirstRequest", "WaitForConnect");
  answer("WaitForConnect", "WaitForConnect");
  open("ConnectToOnline");
  std::vector<std::string> seen;
  auto* img = ui().otherAvatar->getComponent<px::Image>();
  for (int i = 0; i < 22 * 66; ++i) {
    run(1.0 / 60.0);
    if (seen.empty() || seen.back() != img->picture) seen.push_back(img->picture);
  }
  ASSERT_GE(seen.size(), 22u);
  // The layout starts on avatar 0, which the first cycle shows again.
  for (std::size_t i = 0; i < 22; ++i) EXPECT_EQ(seen[i], UIVelora::avatars[i % 20]) << i;
}

TEST_F(MatchMaking, InvitationRepeatsEveryOneAndAHalfSecondsUntilAnotherReply) {
  invite();
  answer("ConnectToFriend", "WaitForAccept");
  open("ConnectToOnline");
  settle();
  EXPECT_EQ(ui().searchText->text, UIConnectToOnline::kInviteText);
  EXPECT_EQ(ui().otherProfile->picture, UIVelora::avatars[5]);
  run(1.0);
  run(3.0);
  const auto sent = requestsOf("ConnectToFriend");
  ASSERT_EQ(sent.size(), 4u);   // the first, then at 1 s, 2.5 s and 4 s
  EXPECT_EQ(sent.back().get("otherusername"), "sara");
  EXPECT_EQ(engine->sceneName(), "ConnectToOnline");
  // "Rejected" is not a word of this screen: home, as for every unexpected reply.
  answer("ConnectToFriend", "Rejected");
  EXPECT_EQ(screenAfter(2.5), "Velora");
}

TEST_F(MatchMaking, TenFailuresAreRetriedAndTheEleventhLeaves) {
  answer("FirstRequest", "down", 500);
  answer("CancelRequest", "down", 500);
  open("ConnectToOnline");
  settle();
  EXPECT_EQ(ui().searchText->text, UIConnectToOnline::kConnectingText);
  EXPECT_EQ(ui().searchText->color, UIConnectToOnline::kTroubleColor);
  run(19.9);
  EXPECT_EQ(requestsOf("FirstRequest").size(), 10u);
  EXPECT_EQ(requestsOf("CancelRequest").size(), 0u);
  run(0.2);
  EXPECT_EQ(requestsOf("FirstRequest").size(), 11u);
  EXPECT_EQ(requestsOf("CancelRequest").size(), 1u);
  run(3.4);
  EXPECT_EQ(engine->sceneName(), "ConnectToOnline");
  EXPECT_EQ(screenAfter(1.0), "Velora");
  EXPECT_EQ(requestsOf("CancelRequest").size(), 1u);
}

TEST_F(MatchMaking, OneSuccessResetsTheFailureCount) {
  for (int i = 0; i < 9; ++i) answerOnce("FirstRequest", "down", 500);
  answerOnce("FirstRequest", "WaitForConnect");
  answer("FirstRequest", "down", 500);
  answer("WaitForConnect", "WaitForConnect");
  open("ConnectToOnline");
  run(18.5);   // nine failures, then the success
  EXPECT_EQ(ui().tryConnect, 0);
  answer("WaitForConnect", "down", 500);
  run(5.0);    // failures again, which would be the 10th and 11th without the reset
  EXPECT_GE(ui().tryConnect, 2);
  EXPECT_EQ(engine->sceneName(), "ConnectToOnline");
  EXPECT_EQ(requestsOf("CancelRequest").size(), 0u);
}

TEST_F(MatchMaking, GivesUpAfterOneMinuteWithTheInviteText) {
  invite();
  answer("ConnectToFriend", "WaitForAccept");
  open("ConnectToOnline");
  run(59.9);
  EXPECT_FALSE(ui().noUserError->gameObject().activeSelf());
  const int alerts = sounds("Alert");
  run(0.2);
  EXPECT_TRUE(ui().noUserError->gameObject().activeSelf());
  EXPECT_EQ(ui().noUserError->text, UIConnectToOnline::kNoAnswerText);
  EXPECT_EQ(sounds("Alert"), alerts + 1);
  const std::size_t polls = requestsOf("ConnectToFriend").size();
  run(3.3);
  EXPECT_EQ(requestsOf("ConnectToFriend").size(), polls);   // the poll stopped
  // The server hears that this player left, as from the back button.
  EXPECT_EQ(requestsOf("CancelRequest").size(), 1u);
  EXPECT_EQ(screenAfter(1.2), "Velora");
}

TEST_F(MatchMaking, ARefusedRequestSaysWhyOnTheWayHome) {
  struct Case {
    const char* what;
    std::string reply;
    int status;
    const char* message;
    int registered;   // afterwards; the home screen signs up again at 0
  } cases[] = {
      {"no such account", "NotRegistered", 200, UIConnectToOnline::kNotRegisteredText, 0},
      {"wrong device", "Forbidden", 403, UIConnectToOnline::kNotRegisteredText, 0},
      {"bad request", "BadRequest", 400, UIConnectToOnline::kRefusedText, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    settings().setInt("userRegistered", 1);
    const std::size_t before = requestsOf("FirstRequest").size();
    answer("FirstRequest", c.reply, c.status);
    open("ConnectToOnline");
    settle();
    run(1.1);
    EXPECT_TRUE(ui().noUserError->gameObject().activeSelf());
    EXPECT_EQ(ui().noUserError->text, c.message);
    EXPECT_EQ(settings().getInt("userRegistered", 0), c.registered);
    EXPECT_EQ(requestsOf("FirstRequest").size(), before + 1) << "a refusal is not retried";
    EXPECT_EQ(engine->sceneName(), "ConnectToOnline");
    EXPECT_EQ(screenAfter(4.5), "Velora");
  }
}

TEST_F(MatchMaking, TooManyRequestsPausesAndAsksAgainInsteadOfLeaving) {
  // Three refusals in a row, then the server answers: pauses of 1.5, 3 and 6 s, and the search goes on.
  for (int i = 0; i < 3; ++i) answerOnce("FirstRequest", "TooManyRequests", 429);
  answer("FirstRequest", "WaitForConnect");
  answer("WaitForConnect", "WaitForConnect");
  open("ConnectToOnline");
  settle();
  EXPECT_EQ(requestsOf("FirstRequest").size(), 1u);
  EXPECT_EQ(ui().searchText->text, UIConnectToOnline::kBusyText);
  run(1.4);
  EXPECT_EQ(requestsOf("FirstRequest").size(), 1u);
  run(0.2);
  EXPECT_EQ(requestsOf("FirstRequest").size(), 2u);
  run(2.7);
  EXPECT_EQ(requestsOf("FirstRequest").size(), 2u);
  run(0.4);
  EXPECT_EQ(requestsOf("FirstRequest").size(), 3u);
  run(5.6);
  EXPECT_EQ(requestsOf("FirstRequest").size(), 3u);
  run(0.4);
  EXPECT_EQ(requestsOf("FirstRequest").size(), 4u);
  run(1.1);  // the first reply of a series is handled after its pause, then the poll starts
  EXPECT_EQ(ui().searchText->text, UIConnectToOnline::kSearchText);
  EXPECT_GE(requestsOf("WaitForConnect").size(), 1u);
  EXPECT_FALSE(ui().noUserError->gameObject().activeSelf());
  EXPECT_EQ(engine->sceneName(), "ConnectToOnline");
  EXPECT_TRUE(requestsOf("CancelRequest").empty());
}

TEST_F(MatchMaking, MatchFoundThroughTheInviteWayTakesTheFeeWhateverTheBalance) {
  invite();
  settings().setInt("myCoin", 40);
  answer("ConnectToFriend", wire::dump_record(matchRecord()));
  answer("ShowGame", running());
  open("ConnectToOnline");
  settle();
  run(1.1);
  EXPECT_EQ(ui().searchText->text, "sara");
  EXPECT_EQ(UIConnectToOnline::onlineLevel(*engine).gameID, "g-1");
  EXPECT_EQ(coins(), 40);
  run(1.0);
  EXPECT_EQ(coins(), -60);
  EXPECT_EQ(screenAfter(2.0), "Online");
  EXPECT_EQ(match().onlineGameID, "g-1");
}

TEST_F(MatchMaking, FeeFromABalanceAtTheBottomOfTheRangeStopsThere) {
  invite();
  settings().setInt("myCoin", std::numeric_limits<int>::min() + 30);
  answer("ConnectToFriend", wire::dump_record(matchRecord()));
  answer("ShowGame", running());
  open("ConnectToOnline");
  settle();
  run(2.1);
  EXPECT_EQ(settings().getInt("myCoin"), std::numeric_limits<int>::min());
  EXPECT_EQ(screenAfter(2.0), "Online");
}

TEST_F(MatchMaking, UnusableMatchRecordTakesNoFeeAndStays) {
  wire::JsonResponse bad = matchRecord();
  bad.otherProfile = "20";
  settings().setInt("myCoin", 200);
  answer("FirstRequest", wire::dump_record(bad));
  open("ConnectToOnline");
  run(4.0);
  EXPECT_TRUE(ui().LoadingAvatarsStop);
  EXPECT_EQ(coins(), 200);
  EXPECT_EQ(engine->sceneName(), "ConnectToOnline");
}

// A game record the game screen could not play, or with a field of the wrong type, is refused
// as a failed request: the connecting text, a retry of the same request 2 s later, no fee, and
// a usable record then goes through.
TEST_F(MatchMaking, RecordsBeyondTheLayoutsOrOfTheWrongTypeCountAsFailedRequests) {
  std::string grid12;
  for (int r = 0; r < 12; ++r) grid12 += (r ? "1" : "") + std::string(12, 'a');
  const auto record = [](const std::function<void(nlohmann::json&)>& change) {
    nlohmann::json j = matchRecord();
    change(j);
    return j.dump();
  };
  const struct {
    const char* name;
    std::string reply, logged;
  } cases[] = {
      {"5000 wheel letters", record([](nlohmann::json& j) { j["characters"] = std::string(5003, 'b'); }),
       "5000 wheel letters, more than 8"},
      {"a 12 by 12 grid", record([&](nlohmann::json& j) { j["rowCol"] = "99", j["tbl"] = grid12 + "2"; }),
       "grid larger than 9 by 9"},
      {"a 0 by 0 grid", record([](nlohmann::json& j) { j["rowCol"] = "00", j["tbl"] = "2"; }),
       "no letter cell in the grid"},
      {"a grid without letters", record([](nlohmann::json& j) { j["tbl"] = "00010002"; }),
       "no letter cell in the grid"},
      {"a number for a string", record([](nlohmann::json& j) { j["hardnes"] = 3; }), "field hardnes is not a string"},
      {"null for a string", record([](nlohmann::json& j) { j["otherProfile"] = nullptr; }),
       "field otherProfile is not a string"},
      {"a fraction for an integer", record([](nlohmann::json& j) { j["status"] = 1.5; }),
       "field status is not an integer"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    settings().setInt("myCoin", 200);
    answerOnce("FirstRequest", c.reply);
    answer("FirstRequest", "WaitForConnect");
    answer("WaitForConnect", wire::dump_record(matchRecord()));
    answer("ShowGame", running());
    px::log::Capture log;
    open("ConnectToOnline");
    settle();
    EXPECT_TRUE(log.contains("Match-making: game record refused (" + c.logged));
    EXPECT_EQ(ui().tryConnect, 1);
    EXPECT_EQ(ui().searchText->text, UIConnectToOnline::kConnectingText);
    run(1.9);
    EXPECT_EQ(requestsOf("FirstRequest").size(), 1u);
    EXPECT_EQ(coins(), 200);
    run(0.2);
    EXPECT_EQ(requestsOf("FirstRequest").size(), 2u);
    EXPECT_EQ(ui().tryConnect, 0);
    EXPECT_EQ(screenAfter(6.0), "Online");
    EXPECT_EQ(coins(), 100);
    EXPECT_EQ(gm().levelStartError, "");
  }
}

TEST_F(MatchMaking, BackButtonLeavesAtOnceOnDisconnected) {
  answer("FirstRequest", "WaitForConnect");
  answer("WaitForConnect", "WaitForConnect");
  answer("CancelRequest", "Disconnected");
  open("ConnectToOnline");
  run(3.0);
  ui().Back_click();
  settle();
  EXPECT_EQ(requestsOf("CancelRequest").size(), 1u);
  EXPECT_EQ(screenAfter(1.0), "Velora");
}

TEST_F(MatchMaking, NoUserNameGoesHome) {
  settings().setString("username", "0");
  open("ConnectToOnline");
  EXPECT_TRUE(requests().empty());
  EXPECT_EQ(screenAfter(1.0), "Velora");
}

}  // namespace
}  // namespace pellix::testing
