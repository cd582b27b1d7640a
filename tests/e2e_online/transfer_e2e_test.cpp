// An account moves to a new phone: two game clients (two data folders) and the real game server on
// loopback. The old phone makes a transfer code on its profile; the new phone types the name and the
// code, is refused a wrong code, and takes the account with its coins and furthest level; five wrong
// codes use a code up. The old phone's next login hears that the account has moved and it goes on under
// a new account with what it had played. No code reaches the server's log or a client's.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>

#include "tests/support/child_process.h"
#include "tests/support/game_client.h"
#include "tests/support/test_dir.h"

namespace {

namespace fs = std::filesystem;

#if defined(PELLIX_SERVER_BIN) && defined(PELLIX_BIN)
using pellix::testing::GameClient;

constexpr const char* kWrongText = "این کد درست نیست یا دیگر کار نمی‌کند";
constexpr const char* kDoneText = "حسابت به این گوشی آمد!";
constexpr const char* kMovedText = "حسابت به گوشی دیگری رفت؛ اینجا با حساب تازه ادامه بده";

std::string textNamed(GameClient& c, const std::string& name) {
  for (const auto& t : c.dump("texts"))
    if (t.value("name", "") == name) return t.value("text", "");
  return "";
}

bool shows(GameClient& c, const std::string& text) {
  for (const auto& t : c.dump("texts"))
    if (t.value("text", "") == text) return true;
  return false;
}

std::string fileText(const fs::path& p) {
  std::ifstream in(p);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The settings once the sign-up the game sent has its reply: the real server answers in real time,
// which a loaded machine can stretch past the few virtual seconds a "wait" gives.
nlohmann::json settingsOnceSignedUp(GameClient& c) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  nlohmann::json s = c.dump("settings");
  while (s.value("userRegistered", 0) != 1 && std::chrono::steady_clock::now() < until) {
    c.cmd("wait 0.25");
    usleep(20000);
    s = c.dump("settings");
  }
  return s;
}

// The code on the old phone's transfer tab, made afresh; its digits without the dashes.
std::string makeCode(GameClient& c) {
  c.cmd("click MakeCode_click");
  c.cmd("wait 1");
  std::string code;
  for (const char ch : textNamed(c, "transferCode"))
    if (ch != '-') code += ch;
  return code;
}

// Types the name and the code into the new phone's fields (emptied first) and sends them.
void bring(GameClient& c, const std::string& name, const std::string& code) {
  for (const auto& [field, text] : {std::pair{0, name}, std::pair{1, code}}) {
    c.cmd("click bringInputChange " + std::to_string(field));
    for (int i = 0; i < 24; ++i) c.cmd("key backspace");
    c.cmd("type " + text);
  }
  c.cmd("click BringAccount_click");
  c.cmd("wait 1");
}

// A UseCode request of the server's own, as a guessing client would send it.
int wrongTry(const std::string& url, const std::string& name, const std::string& code) {
  px::CurlHttpClient http;
  px::Pending<px::HttpResult> reply =
      http.get(url + "transfer.php?type=UseCode&username=" + name + "&code=" + code + "&deviceid=guesser");
  for (int i = 0; i < 2000 && !reply.ready(); ++i) {
    http.poll();
    usleep(5000);
  }
  return reply.ready() ? reply.value().status : 0;
}
#endif

TEST(OnlineEndToEnd, AnAccountMovesToANewPhoneWithItsTransferCode) {
#if !defined(PELLIX_SERVER_BIN) || !defined(PELLIX_BIN)
  GTEST_SKIP() << "the game (pellix) or the game server (pellix-server) is not part of this build";
#else
  if (!fs::exists(PELLIX_BIN) || !fs::exists(PELLIX_SERVER_BIN)) GTEST_SKIP() << "the game or the server is not built";
  const fs::path work = pellix::testing::freshTestDir("pellix_online_transfer_");
  // The old phone has played: level 37 reached, 420 coins.
  fs::create_directories(work / "a");
  std::ofstream(work / "a" / "settings.json") << R"({"PriviuseLevel":37,"MaxLevel":37,"myCoin":420})";
  pellix::testing::RealServer server(PELLIX_SERVER_BIN,
                                     {"--data", (work / "store.db").string(), "--levels", PELLIX_LEVELS_DB,
                                      "--daily-gift", "0"},
                                     work / "server.log");
  ASSERT_NE(server.port(), 0) << server.banner();
  std::string oldName, codes;
  {
    GameClient a(PELLIX_BIN, work, "a", server.url()), b(PELLIX_BIN, work, "b", server.url());
    a.cmd("wait 4.5");  // signed up on the home screen: 470 coins
    b.cmd("wait 4.5");
    oldName = a.dump("settings").value("username", "");
    ASSERT_EQ(a.dump("settings").value("userRegistered", 0), 1);
    // Through the profile and home again: the login tells the server the coins and the level.
    a.cmd("click Profile_click");
    a.cmd("wait 1");
    a.cmd("click Back_click");
    a.cmd("wait 1.5");
    a.cmd("click Profile_click");
    a.cmd("wait 1");
    a.cmd("click TransferBtnClick");
    const std::string first = makeCode(a);
    ASSERT_EQ(first.size(), 9u) << textNamed(a, "transferCode");

    b.cmd("click Profile_click");
    b.cmd("wait 1");
    b.cmd("click TransferBtnClick");
    bring(b, oldName, first.substr(0, 8) + (first[8] == '9' ? "0" : "9"));
    EXPECT_EQ(textNamed(b, "bringMsg"), kWrongText);
    // Four more wrong codes and the code is used up: the right one is refused then.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(wrongTry(server.url(), oldName, std::string(9, static_cast<char>('0' + i))), 403);
    bring(b, oldName, first);
    EXPECT_EQ(textNamed(b, "bringMsg"), kWrongText);

    // A new code, typed as it is shown, dashes and all.
    const std::string code = makeCode(a);
    ASSERT_EQ(code.size(), 9u);
    codes = first + " " + code;
    bring(b, oldName, code.substr(0, 3) + "-" + code.substr(3, 3) + "-" + code.substr(6));
    EXPECT_EQ(textNamed(b, "bringMsg"), kDoneText);
    nlohmann::json sb = b.dump("settings");
    EXPECT_EQ(sb.value("username", ""), oldName);
    EXPECT_EQ(sb.value("userRegistered", 0), 1);
    EXPECT_EQ(sb.value("myCoin", 0), 470);
    EXPECT_EQ(sb.value("MaxLevel", 0), 37);
    EXPECT_EQ(sb.value("PriviuseLevel", 0), 37);
    // The new phone logs in with the account; the old one hears it has gone.
    b.cmd("click Back_click");
    b.cmd("wait 1.5");
    EXPECT_EQ(b.dump("settings").value("username", ""), oldName);
    EXPECT_FALSE(shows(b, kMovedText));
    a.cmd("click Back_click");
    a.cmd("wait 2");
    EXPECT_TRUE(shows(a, kMovedText));
    const nlohmann::json sa = settingsOnceSignedUp(a);
    const std::string fresh = sa.value("username", "");
    EXPECT_NE(fresh, oldName);
    EXPECT_EQ(fresh.rfind("User", 0), 0u) << fresh;
    EXPECT_EQ(sa.value("userRegistered", 0), 1);  // signed up anew
    EXPECT_EQ(sa.value("MaxLevel", 0), 37);       // and it keeps what it played
    EXPECT_EQ(sa.value("myCoin", 0), 470 + 50);   // with the new account's gift
    EXPECT_EQ(a.scene(), "Velora");
  }
  server.stop();
  // The codes went only in queries and on the screen: no log holds them.
  for (const fs::path& log : {work / "server.log", work / "a" / "pellix.log", work / "b" / "pellix.log", work / "a.log",
                              work / "b.log"}) {
    const std::string text = fileText(log);
    for (std::size_t at = 0; at < codes.size(); at += 10)
      EXPECT_EQ(text.find(codes.substr(at, 9)), std::string::npos) << log;
  }
  if (!::testing::Test::HasFailure()) pellix::testing::removeTestDir(work);
#endif
}

}  // namespace
