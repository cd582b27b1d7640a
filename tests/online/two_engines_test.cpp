#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "account/account_session.h"
#include "account/ui_profile.h"
#include "board/palette.h"
#include "online/online_utility.h"
#include "online/ui_connect_to_online.h"
#include "platform/engine.h"
#include "shell/ui_game.h"
#include "shell/ui_velora.h"

namespace pellix {
namespace {

// What one run of the game keeps across its screens: two engines in one process must not see
// each other's. Each case sets the value in one engine and reads it in both.
TEST(TwoEngines, EachKeepsItsOwnRunState) {
  struct Case {
    const char* what;
    std::function<void(px::Engine&)> set;
    std::function<std::string(px::Engine&)> read;
  };
  const Case cases[] = {
      {"started levels", [](px::Engine& e) { UIGame::LevelCount(e) = 3; },
       [](px::Engine& e) { return std::to_string(UIGame::LevelCount(e)); }},
      {"palette picture", [](px::Engine& e) { MyColors::counter(e) = 4; },
       [](px::Engine& e) { return std::to_string(MyColors::counter(e)); }},
      {"palette background", [](px::Engine& e) { MyColors::counterBackground(e) = 2; },
       [](px::Engine& e) { return std::to_string(MyColors::counterBackground(e)); }},
      {"sign-in gift", [](px::Engine& e) { UIVelora::haveGift(e) = true; },
       [](px::Engine& e) { return std::to_string(UIVelora::haveGift(e)); }},
      {"entry fee", [](px::Engine& e) { UIVelora::OnlineGameCoin(e) = 0; },
       [](px::Engine& e) { return std::to_string(UIVelora::OnlineGameCoin(e)); }},
      {"found match", [](px::Engine& e) { UIConnectToOnline::onlineLevel(e).gameID = "g-a"; },
       [](px::Engine& e) { return UIConnectToOnline::onlineLevel(e).gameID; }},
      {"profile saves", [](px::Engine& e) { UIProfile::ChangeProfileCount(e) = 5; },
       [](px::Engine& e) { return std::to_string(UIProfile::ChangeProfileCount(e)); }},
      {"update shown", [](px::Engine& e) { AccountSession::lastLogin(e) = true; },
       [](px::Engine& e) { return std::to_string(AccountSession::lastLogin(e)); }},
      {"server", [](px::Engine& e) { OnlineUtility::of(e).mainURL = "http://127.0.0.2:1/"; },
       [](px::Engine& e) { return OnlineUtility::of(e).ShowRequest("me"); }},
      {"credential", [](px::Engine& e) { OnlineUtility::of(e).deviceID = "dev-a"; },
       [](px::Engine& e) { return OnlineUtility::of(e).FirstRequest("me"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    px::Engine a, b;
    const std::string fresh = c.read(b);
    c.set(a);
    EXPECT_NE(c.read(a), fresh);
    EXPECT_EQ(c.read(b), fresh);
    // A later engine starts from the defaults again, whatever an earlier one left.
    px::Engine later;
    EXPECT_EQ(c.read(later), fresh);
  }
}

}  // namespace
}  // namespace pellix
