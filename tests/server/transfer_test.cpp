// Moving an account to another device with a transfer code: the code is made for the account's own
// device, moves the account once to the device that types it, and the old device hears at its next
// login that the account has gone. Wrong codes are refused, count against the address like wrong
// identifiers, and use a code up after a few; nothing of a code reaches the log.
#include "harness.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

using namespace pellix::server;
using namespace pellix::server::testing;
namespace w = pellix::wire;
using namespace std::chrono_literals;

namespace {

Got make_code(Player& p) { return p.acting("/transfer.php", {{"type", "MakeCode"}}); }

Got use_code(ServerFixture& s, const std::string& name, const std::string& code, const std::string& device) {
  return Client(s.port()).get(
      url("/transfer.php", {{"type", "UseCode"}, {"username", name}, {"code", code}, {"deviceid", device}}));
}

// The code of a "TransferCode|CODE" reply.
std::string code_of(const Got& g) {
  EXPECT_EQ(g.status, 200) << g.body;
  const auto bar = g.body.find('|');
  EXPECT_EQ(g.body.substr(0, bar), "TransferCode") << g.body;
  return bar == std::string::npos ? "" : g.body.substr(bar + 1);
}

// A code of the same length that is not this one.
std::string other_than(const std::string& code) {
  std::string c = code;
  c[0] = c[0] == '9' ? '0' : static_cast<char>(c[0] + 1);
  return c;
}

}  // namespace

TEST(Transfer, ACodeMovesTheAccountOnceAndTheOldDeviceHearsItAtItsLogin) {
  ServerFixture server;
  Player ali(server, "ali_1");
  ASSERT_EQ(ali.registration().body, "RegisterSuccess|50");
  ASSERT_EQ(ali.login(4, 340, 12).status, 200);
  Player stranger(server, "ali_1", "dev-stranger");
  EXPECT_EQ(make_code(stranger).status, 403);  // only the account's device makes its code

  const std::string code = code_of(make_code(ali));
  ASSERT_EQ(code.size(), 9u);
  EXPECT_TRUE(std::all_of(code.begin(), code.end(), [](char c) { return c >= '0' && c <= '9'; })) << code;

  Got wrong = use_code(server, "ali_1", other_than(code), "dev-phone");
  EXPECT_EQ(wrong.status, 403);
  EXPECT_EQ(wrong.body, "WrongCode");
  EXPECT_EQ(use_code(server, "nobody_1", code, "dev-phone").body, "WrongCode");
  Got moved = use_code(server, "ali_1", code, "dev-phone");
  EXPECT_EQ(moved.status, 200);
  EXPECT_EQ(moved.body, "TransferDone|340|12|0");  // the coins and level of the last login
  EXPECT_EQ(use_code(server, "ali_1", code, "dev-other").body, "WrongCode");  // once only

  auto told = [&] {
    Player old_device(server, "ali_1"), other(server, "ali_1", "dev-stranger"), phone(server, "ali_1", "dev-phone");
    Got old = old_device.login();
    EXPECT_EQ(old.status, 410);
    EXPECT_EQ(old.body, "AccountMoved");
    EXPECT_EQ(old_device.connect("FirstRequest").status, 403);  // its polls no longer act for the account
    EXPECT_EQ(other.login().status, 403);                      // any other device is still just refused
    EXPECT_EQ(phone.login().status, 200);
    EXPECT_EQ(phone.connect("FirstRequest").body, "WaitForConnect");
    phone.cancel_request();
  };
  told();
  server.restart();  // from the store
  told();

  // The code travels in the query only: the server logs none of it.
  for (const std::string& line : server.logged()) EXPECT_EQ(line.find(code), std::string::npos) << line;
}

TEST(Transfer, ACodeHoldsUntilUsedReplacedLapsedOrTriedWrongTooOften) {
  struct Case {
    const char* what;
    int wrong_tries;
    bool replaced;
    std::chrono::seconds later;
    bool moves;
  };
  for (const Case& c : {Case{"fresh", 4, false, 0s, true}, Case{"a fifth wrong try", 5, false, 0s, false},
                        Case{"replaced", 0, true, 0s, false}, Case{"just before a day", 0, false, 86'399s, true},
                        Case{"a day later", 0, false, 86'400s, false}}) {
    SCOPED_TRACE(c.what);
    ServerFixture server;
    Player ali(server, "ali_1");
    ali.registration();
    const std::string code = code_of(make_code(ali));
    for (int i = 0; i < c.wrong_tries; ++i) EXPECT_EQ(use_code(server, "ali_1", other_than(code), "dev-x").body, "WrongCode");
    if (c.replaced) {
      const std::string newer = code_of(make_code(ali));
      if (newer == code) continue;  // one in a billion
    }
    server.clock.advance(c.later);
    EXPECT_EQ(use_code(server, "ali_1", code, "dev-phone").body.rfind("TransferDone|", 0) == 0, c.moves);
  }
}

TEST(Transfer, WrongCodesCountAgainstTheAddressAsWrongIdentifiersDo) {
  Settings s = unlimited();
  s.limits.per_address = {1, 3};  // the sign-up takes one
  ServerFixture server(s);
  Player ali(server, "ali_1");
  ali.registration();
  const std::string code = code_of(make_code(ali));
  EXPECT_EQ(use_code(server, "ali_1", "12345", "dev-x").status, 403);  // not even a code's shape
  EXPECT_EQ(use_code(server, "ali_1", other_than(code), "dev-x").status, 403);
  Got limited = use_code(server, "ali_1", other_than(code), "dev-x");
  EXPECT_EQ(limited.status, 429);
  EXPECT_EQ(limited.body, "TooManyRequests");
  // The right code from the same address is not refused for the wrong ones before it.
  EXPECT_EQ(use_code(server, "ali_1", code, "dev-phone").status, 200);
}
