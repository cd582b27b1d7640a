#include <gtest/gtest.h>

#include "online/online_utility.h"
#include "tests/support/test_server.h"

namespace pellix {
namespace {

using testing::TestServer;

// Splits a URL's query the way a server does, to see which keys arrive.
std::multimap<std::string, std::string> keysOf(const std::string& url) {
  std::multimap<std::string, std::string> out;
  const auto at = url.find('?');
  if (at == std::string::npos) return out;
  std::string rest = url.substr(at + 1);
  std::size_t start = 0;
  while (start <= rest.size()) {
    auto amp = rest.find('&', start);
    if (amp == std::string::npos) amp = rest.size();
    const std::string pair = rest.substr(start, amp - start);
    const auto eq = pair.find('=');
    if (!pair.empty()) out.emplace(TestServer::decode(pair.substr(0, eq)), TestServer::decode(pair.substr(eq + 1)));
    start = amp + 1;
  }
  return out;
}

TEST(OnlineUtility, EveryEndpointKeepsItsValuesWhole) {
  OnlineUtility urls;
  urls.mainURL = "https://example.test/api/";
  const std::string evil = "a&type=Win&username=b c,|";
  // The credential of every request that acts for the player, encoded like any value.
  urls.deviceID = "dev &type=Win";
  const std::string dev = urls.deviceID;
  struct Case {
    std::string url, path;
    std::vector<std::pair<std::string, std::string>> keys;
  };
  const Case cases[] = {
      {urls.FirstRequest(evil), "connect.php", {{"username", evil}, {"type", "FirstRequest"}, {"deviceid", dev}}},
      {urls.WaitForConnect(evil), "connect.php", {{"username", evil}, {"type", "WaitForConnect"}, {"deviceid", dev}}},
      {urls.ConnectToFriend("me", evil), "connect.php",
       {{"username", "me"}, {"type", "ConnectToFriend"}, {"otherusername", evil}, {"deviceid", dev}}},
      {urls.CancelRequest("me"), "disconnect.php", {{"username", "me"}, {"type", "CancelRequest"}, {"deviceid", dev}}},
      {urls.FirstReport("me", "g1", "1123"), "game.php",
       {{"username", "me"}, {"gameid", "g1"}, {"type", "ShowGame"}, {"tbl", "1123"}, {"deviceid", dev}}},
      {urls.Report("me", "g1", "1123", "hi &type=Win"), "game.php",
       {{"username", "me"}, {"gameid", "g1"}, {"type", "ShowGame"}, {"tbl", "1123"}, {"msg", "hi &type=Win"}, {"deviceid", dev}}},
      {urls.ClaimWin("me", "g1", "2203"), "game.php",
       {{"username", "me"}, {"gameid", "g1"}, {"type", "Win"}, {"tbl", "2203"}, {"deviceid", dev}}},
      {urls.CancelGame("me", "g1"), "disconnect.php",
       {{"username", "me"}, {"gameid", "g1"}, {"type", "CancelGame"}, {"deviceid", dev}}},
      {urls.ShowRequest("me"), "request.php", {{"username", "me"}, {"type", "ShowRequest"}, {"deviceid", dev}}},
      {urls.AnswerRequest("me", "AcceptRequest", "r9"), "request.php",
       {{"username", "me"}, {"type", "AcceptRequest"}, {"requestid", "r9"}, {"deviceid", dev}}},
      {urls.Profile("کاربر"), "profile.php", {{"username", "کاربر"}}},
      {urls.Register("me", "dev", 3), "register.php",
       {{"type", "Register"}, {"username", "me"}, {"deviceid", "dev"}, {"market", "3"}}},
      {urls.Login("me", "dev", 4, 120, 7, 3), "login.php",
       {{"username", "me"}, {"deviceid", "dev"}, {"versioncode", "4"}, {" usercoin", "120"}, {"usermaxlevel", "7"},
        {"market", "3"}}},
      {urls.UpdateProfile("me", evil, 12, "dev"), "register.php",
       {{"type", "Update"}, {"username", "me"}, {"newusername", evil}, {"avatar", "12"}, {"deviceid", "dev"}}},
      {urls.LeaderBoard("today", "me"), "leaderboard.php", {{"type", "today"}, {"username", "me"}}},
      {urls.TestGame("p"), "testgame.php", {{"playername", "p"}}},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(c.url.rfind(urls.mainURL + c.path, 0), 0u) << c.url;
    const auto keys = keysOf(c.url);
    EXPECT_EQ(keys.size(), c.keys.size()) << c.url;
    for (const auto& [k, v] : c.keys) {
      ASSERT_EQ(keys.count(k), 1u) << k << " in " << c.url;
      EXPECT_EQ(keys.find(k)->second, v) << k << " in " << c.url;
    }
  }
  EXPECT_EQ(urls.TestGame(""), "https://example.test/api/testgame.php");
  EXPECT_NE(urls.Login("me", "d", 4, 0, 0, 3).find("&%20usercoin=0&"), std::string::npos);
  // The open endpoints carry no credential.
  for (const std::string& open : {urls.Profile("me"), urls.LeaderBoard("today", "me"),
                                  urls.TestGame("p")})
    EXPECT_EQ(open.find("deviceid"), std::string::npos) << open;
}

}  // namespace
}  // namespace pellix
