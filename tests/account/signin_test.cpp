#include <limits>
#include <regex>

#include "kit/deployment.h"

#include "tests/account/account_fixture.h"

namespace pellix::testing {
namespace {

struct SignIn : AccountFixture {
  UIVelora& home() { return *UIVelora::Instance.get(*engine); }
  AccountSession& session() { return *AccountSession::Instance.get(*engine); }
  bool wheelShown() { return home().spinnerBTN.get()->activeSelf(); }
  bool panelShown() { return session().updatePannel.get()->activeSelf(); }
  // The gift notice's text while it shows, else "".
  std::string giftNotice() {
    return session().giftNotice.get()->activeSelf() ? session().giftNoticeText.get()->text : std::string();
  }
  std::string coinText() { return home().coinText.get()->text; }
  void registered(const std::string& name, int coins) {
    settings().setString("username", name);
    settings().setInt("userRegistered", 1);
    settings().setInt("myCoin", coins);
  }
};

TEST_F(SignIn, FreshInstallInventsTheNameAndStoresItBeforeSigningUp) {
  answer("/register.php", 200, "RegisterSuccess|50");
  px::log::Capture log;
  server->hold(true);
  open("Velora");
  waitForRequests(1);

  const std::string name = settings().getString("username", "0");
  EXPECT_TRUE(std::regex_match(name, std::regex("User[a-zA-Z]{7}"))) << name;
  EXPECT_EQ(home().myUserName.get()->text, name);
  EXPECT_EQ(settings().getInt("userRegistered", 0), 0) << "registered only once the server confirms";
  const Request sent = requests().at(0);
  EXPECT_EQ(sent.path, "/register.php");
  EXPECT_EQ(sent.get("type"), "Register");
  EXPECT_EQ(sent.get("username"), name);
  EXPECT_EQ(sent.get("deviceid"), deviceId());
  EXPECT_EQ(sent.get("market"), "3");

  releaseAndSettle(0);
  EXPECT_EQ(settings().getInt("userRegistered", 0), 1);
  EXPECT_EQ(settings().getInt("myCoin", 0), 50);
  EXPECT_EQ(coinText(), "50");
  EXPECT_TRUE(wheelShown());
  EXPECT_TRUE(UIVelora::haveGift(*engine));
  EXPECT_TRUE(log.contains("RegisterSuccess|50"));
  ASSERT_FALSE(deviceId().empty());
  for (const auto& line : log.lines()) EXPECT_EQ(line.find(deviceId()), std::string::npos) << line;
}

TEST_F(SignIn, InventedNamesDrawFromAllFiftyTwoLetters) {
  std::string seen;
  for (int run = 0; run < 100; ++run) {
    settings().setString("username", "0");
    engine->random().setSeed(static_cast<std::uint64_t>(run));
    answer("/register.php", 200, "NameTaken");
    open("Velora");
    settle();
    seen += settings().getString("username", "0").substr(4);
  }
  for (char ch : std::string(AccountSession::kNameLetters)) EXPECT_NE(seen.find(ch), std::string::npos) << ch;
  EXPECT_EQ(seen.find_first_not_of(AccountSession::kNameLetters), std::string::npos);
}

struct SignUpCase {
  const char* what;
  int status;
  const char* body;
  int coinsBefore;
  int registered;
  int coinsAfter;
  bool gift;
};

class SignUpReplies : public SignIn, public ::testing::WithParamInterface<SignUpCase> {};

TEST_P(SignUpReplies, RegisterOnlyOnSuccessAndGiveWhatTheReplyNames) {
  const SignUpCase& c = GetParam();
  settings().setString("username", "Player1");
  settings().setInt("myCoin", c.coinsBefore);
  answer("/register.php", c.status, c.body);
  open("Velora");
  settle();
  EXPECT_EQ(settings().getString("username", "0"), "Player1");
  EXPECT_EQ(settings().getInt("userRegistered", 0), c.registered);
  EXPECT_EQ(settings().getInt("myCoin", 0), c.coinsAfter);
  EXPECT_EQ(UIVelora::haveGift(*engine), c.gift);
  EXPECT_EQ(wheelShown(), c.gift) << "a fresh install's wheel is not due on the first day";
  // Coins that arrive say where from; a negative "gift" is no gift to announce.
  const bool told = c.gift && c.coinsAfter > c.coinsBefore;
  EXPECT_EQ(giftNotice(), told ? AccountSession::giftText(AccountSession::Gift::SignUp, c.coinsAfter - c.coinsBefore)
                               : std::string());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SignUpReplies,
    ::testing::Values(SignUpCase{"gift", 200, "RegisterSuccess|50", 0, 1, 50, true},
                      SignUpCase{"no gift", 200, "RegisterSuccess|0", 7, 1, 7, false},
                      SignUpCase{"negative gift", 200, "RegisterSuccess|-30", 100, 1, 70, true},
                      SignUpCase{"no number", 200, "RegisterSuccess", 5, 1, 5, false},
                      SignUpCase{"not a number", 200, "RegisterSuccess|lots", 5, 1, 5, false},
                      SignUpCase{"too big a number", 200, "RegisterSuccess|99999999999", 5, 1, 5, false},
                      SignUpCase{"refused", 200, "NameTaken", 5, 0, 5, false},
                      SignUpCase{"error page", 500, "RegisterSuccess|50", 5, 0, 5, false},
                      SignUpCase{"not found", 404, "RegisterSuccess|50", 5, 0, 5, false}),
    [](const auto& p) { return caseName(p.param.what); });

TEST_F(SignIn, AFailedSignUpIsSentAgainOnTheNextVisitWithTheSameName) {
  answer("/register.php", 503, "");
  open("Velora");
  settle();
  const std::string name = settings().getString("username", "0");
  answer("/register.php", 200, "RegisterSuccess|50");
  open("Velora");
  settle();
  ASSERT_EQ(requestsTo("/register.php").size(), 2u);
  EXPECT_EQ(requestsTo("/register.php")[1].get("username"), name);
  EXPECT_EQ(settings().getInt("userRegistered", 0), 1);
  // Registered: the third visit logs in.
  answer("/login.php", 200, "NoUpdate|0");
  open("Velora");
  settle();
  EXPECT_EQ(requestsTo("/login.php").size(), 1u);
}

TEST_F(SignIn, LoginCarriesTheBlankBeforeTheCoinKeyAndEveryValue) {
  registered("Player1", 100);
  settings().setInt("MaxLevel", 12);
  answer("/login.php", 200, "NoUpdate|20");
  open("Velora");
  settle();
  const auto sent = requestsTo("/login.php");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_NE(sent[0].target.find("&%20usercoin=100&usermaxlevel=12&market=3"), std::string::npos) << sent[0].target;
  EXPECT_EQ(sent[0].get("username"), "Player1");
  EXPECT_EQ(sent[0].get("deviceid"), deviceId());
  EXPECT_EQ(sent[0].get("versioncode"), "4");
  EXPECT_EQ(settings().getInt("myCoin", 0), 120);
  EXPECT_EQ(coinText(), "120");
}

struct LoginCase {
  const char* what;
  int status;
  const char* body;
  int coinsAfter;
  bool gift;
  bool panel;
};

class LoginReplies : public SignIn, public ::testing::WithParamInterface<LoginCase> {};

TEST_P(LoginReplies, GiftsAndOffersFollowTheReply) {
  const LoginCase& c = GetParam();
  registered("Player1", 100);
  answer("/login.php", c.status, c.body);
  open("Velora");
  settle();
  engine->advance(0.6);   // past the pause before an update record is read
  EXPECT_EQ(settings().getInt("myCoin", 0), c.coinsAfter);
  EXPECT_EQ(coinText(), std::to_string(std::max(0, c.coinsAfter)));
  EXPECT_EQ(UIVelora::haveGift(*engine), c.gift);
  EXPECT_EQ(wheelShown(), c.gift);
  EXPECT_EQ(panelShown(), c.panel);
  const bool told = c.gift && c.coinsAfter > 100;
  EXPECT_EQ(giftNotice(), told ? AccountSession::giftText(AccountSession::Gift::Daily, c.coinsAfter - 100) : std::string());
  EXPECT_EQ(settings().getInt("userRegistered", 0), 1) << "nothing resets the account";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LoginReplies,
    ::testing::Values(
        LoginCase{"daily gift", 200, "NoUpdate|20", 120, true, false},
        LoginCase{"no gift", 200, "NoUpdate|0", 100, false, false},
        LoginCase{"negative gift", 200, "NoUpdate|-150", -50, true, false},
        LoginCase{"no number", 200, "NoUpdate", 100, false, false},
        LoginCase{"unknown word", 200, "Maintenance", 100, false, false},
        LoginCase{"error page with a reply word", 500, "NoUpdate|20", 100, false, false},
        LoginCase{"same version", 200, R"({"type":"UpdateNotif","version_code":4,"optional":1,"coin":9,"gift_coin":20,"msg":"x"})",
                  120, true, false},
        LoginCase{"newer version", 200, R"({"type":"UpdateNotif","version_code":5,"optional":1,"coin":9,"gift_coin":0,"msg":"x"})",
                  100, false, true},
        // The update word is tested first: a record whose message holds the other word is a record.
        LoginCase{"both words", 200, R"({"type":"UpdateNotif","version_code":5,"optional":1,"gift_coin":0,"msg":"NoUpdate|70"})",
                  100, false, true},
        LoginCase{"broken record", 200, R"({"type":"UpdateNotif","version_code":5,"gift_coin":20)", 100, false, false},
        LoginCase{"record with unknown and missing keys", 200, R"({"type":"UpdateNotif","extra":[1,2],"gift_coin":30})",
                  130, true, false},
        // Beyond the signed 64-bit range: a gift that large is still a gift, not a loss.
        LoginCase{"gift beyond 64 bits", 200, R"({"type":"UpdateNotif","version_code":4,"gift_coin":9223372036854775808})",
                  std::numeric_limits<int>::max(), true, false}),
    [](const auto& p) { return caseName(p.param.what); });

TEST_F(SignIn, ARefusedLoginSignsUpAgainUnderTheSameName) {
  registered("Player1", 100);
  answer("/login.php", 403, "LoginRefused");
  answer("/register.php", 200, "RegisterSuccess|50");
  open("Velora");
  settle();
  settle();
  ASSERT_EQ(requestsTo("/register.php").size(), 1u);
  EXPECT_EQ(requestsTo("/register.php")[0].get("username"), "Player1");
  EXPECT_EQ(settings().getInt("userRegistered", 0), 1);
  EXPECT_EQ(settings().getInt("myCoin", 0), 150);
  // A busy or broken server is no refusal: the account stays as it is.
  for (const int status : {429, 500, 400}) {
    answer("/login.php", status, "Busy");
    open("Velora");
    settle();
    settle();
    EXPECT_EQ(settings().getInt("userRegistered", 0), 1) << status;
    EXPECT_EQ(requestsTo("/register.php").size(), 1u) << status;
  }
}

TEST_F(SignIn, AnAccountMovedToAnotherDeviceStartsANewOneAndKeepsWhatWasPlayed) {
  registered("Player1", 100);
  settings().setInt("MaxLevel", 37);
  answer("/login.php", 410, "AccountMoved");
  answer("/register.php", 200, "RegisterSuccess|50");
  open("Velora");
  settle();
  settle();
  const auto signups = requestsTo("/register.php");
  ASSERT_EQ(signups.size(), 1u);
  const std::string fresh = signups[0].get("username");
  EXPECT_NE(fresh, "Player1") << "the old name is the other device's now";
  EXPECT_EQ(fresh.size(), 11u);
  EXPECT_EQ(settings().getString("username", "0"), fresh);
  EXPECT_EQ(settings().getInt("userRegistered", 0), 1);
  EXPECT_EQ(settings().getInt("myCoin", 0), 150);
  EXPECT_EQ(settings().getInt("MaxLevel", 0), 37);
  ASSERT_TRUE(px::isShown(session().accountNotice));
  EXPECT_EQ(session().accountNoticeText->text, AccountSession::kMovedText);
}

TEST_F(SignIn, ATakenNameIsShownAndTheProfileChoosesTheNextSignUpsName) {
  registered("Player1", 100);
  answer("/login.php", 403, "LoginRefused");
  answer("/register.php", 200, "NameTaken");
  open("Velora");
  settle();
  settle();
  EXPECT_EQ(settings().getInt("userRegistered", 0), 0);
  ASSERT_TRUE(px::isShown(session().accountNotice));
  EXPECT_EQ(session().accountNoticeText->text, AccountSession::kNameTakenText);
  session().AccountNotice_click();
  settle();
  ASSERT_EQ(engine->sceneName(), "Profile");
  // Without an account the name is kept here and sent with the next sign-up.
  UIProfile& profile = *UIProfile::Instance.get(*engine);
  profile.userNameInput->setText("Player22", true);
  const std::size_t sent = server->requests().size();
  profile.Save_click();
  settle();
  EXPECT_EQ(server->requests().size(), sent);
  EXPECT_EQ(settings().getString("username", "0"), "Player22");
  EXPECT_EQ(profile.msg->text, UIProfile::kChangesApplied);
  const px::Color c = profile.msg->color;
  const px::Color green = UIProfile::kSuccessColour;
  EXPECT_TRUE(c.r == green.r && c.g == green.g && c.b == green.b && c.a == green.a) << "a kept name reads green";
  answer("/register.php", 200, "RegisterSuccess|50");
  open("Velora");
  settle();
  EXPECT_EQ(requestsTo("/register.php").back().get("username"), "Player22");
  EXPECT_EQ(settings().getInt("userRegistered", 0), 1);
  EXPECT_FALSE(px::isShown(session().accountNotice));
}

TEST_F(SignIn, ARequiredUpdateShowsThePanelAfterTheHalfSecondOncePerRun) {
  registered("Player1", 100);
  answer("/login.php", 200,
         R"({"type":"UpdateNotif","version_code":5,"optional":0,"coin":100,"gift_coin":0,"msg":"نسخه تازه آمد"})");
  open("Velora");
  settle();
  engine->advance(0.45);
  EXPECT_FALSE(panelShown());
  EXPECT_EQ(settings().getInt("coinAfterUpdate", 0), 0);
  engine->advance(0.1);
  ASSERT_TRUE(panelShown());
  EXPECT_EQ(session().updateMSG.get()->text, "نسخه تازه آمد");
  EXPECT_EQ(session().updateCoin.get()->text, "100");
  EXPECT_FALSE(session().closeUpdateBTN.get()->activeSelf()) << "a required update cannot be closed";
  EXPECT_EQ(settings().getInt("version_code", 0), 4) << "the running build's number, not the server's";
  EXPECT_EQ(settings().getInt("coinAfterUpdate", 0), 100);
  EXPECT_EQ(effectCount("recivemessage"), 1);
  EXPECT_TRUE(AccountSession::lastLogin(*engine));

  // A second visit of the home screen in the same run: no panel.
  open("Velora");
  settle();
  engine->advance(0.6);
  EXPECT_EQ(requestsTo("/login.php").size(), 2u);
  EXPECT_FALSE(panelShown());
  EXPECT_TRUE(session().closeUpdateBTN.get()->activeSelf());
  EXPECT_EQ(effectCount("recivemessage"), 1);
}

TEST_F(SignIn, AnOptionalUpdateClosesDownwardsAndTheUpdateButtonOpensTheStore) {
  registered("Player1", 100);
  answer("/login.php", 200, R"({"type":"UpdateNotif","version_code":6,"optional":1,"coin":0,"msg":"m"})");
  open("Velora");
  settle();
  engine->advance(0.6);
  ASSERT_TRUE(panelShown());
  ASSERT_TRUE(session().closeUpdateBTN.get()->activeSelf());

  session().Update_click();
  auto& system = dynamic_cast<px::RecordingSystem&>(engine->system());
  ASSERT_EQ(system.urls.size(), 1u);
  EXPECT_EQ(system.urls[0], Deployment::current().storeUrl);

  const int taps = effectCount("tap");
  session().CloseUpdatePanel_click();
  EXPECT_EQ(effectCount("tap"), taps + 1);
  EXPECT_TRUE(session().updatePanelAnimation.get()->getBool("goDown"));
  engine->advance(0.7);
  EXPECT_TRUE(panelShown());
  engine->advance(0.1);
  EXPECT_FALSE(panelShown());
}

TEST_F(SignIn, TheCoinPromiseIsPaidOnceByANewerBuildOneSecondIn) {
  registered("Player1", 10);
  settings().setInt("version_code", 4);
  settings().setInt("coinAfterUpdate", 100);
  answer("/login.php", 200, "NoUpdate|0");
  AccountSession::versionCode = 5;
  open("Velora");
  settle();
  EXPECT_EQ(requestsTo("/login.php").at(0).get("versioncode"), "5");
  engine->advance(0.9);
  EXPECT_EQ(settings().getInt("myCoin", 0), 10);
  engine->advance(0.2);
  EXPECT_EQ(settings().getInt("myCoin", 0), 110);
  EXPECT_EQ(settings().getInt("coinAfterUpdate", -1), 0);
  EXPECT_EQ(settings().getInt("version_code", 0), 5);
  EXPECT_EQ(coinText(), "110");
  EXPECT_EQ(effectCount("coin"), 1);
  EXPECT_EQ(giftNotice(), AccountSession::giftText(AccountSession::Gift::Update, 100));
  engine->advance(AccountSession::kGiftNoticeSeconds);
  EXPECT_EQ(giftNotice(), "") << "the notice goes by itself";

  open("Velora");
  settle();
  engine->advance(1.5);
  EXPECT_EQ(settings().getInt("myCoin", 0), 110);
  EXPECT_EQ(effectCount("coin"), 1);
}

TEST_F(SignIn, TheBuildThatMadeThePromiseDoesNotPayIt) {
  registered("Player1", 10);
  settings().setInt("version_code", 4);
  settings().setInt("coinAfterUpdate", 100);
  answer("/login.php", 200, "NoUpdate|0");
  open("Velora");
  settle();
  engine->advance(1.5);
  EXPECT_EQ(settings().getInt("myCoin", 0), 10);
  EXPECT_EQ(settings().getInt("coinAfterUpdate", 0), 100);
}

TEST_F(SignIn, AReplyAfterTheHomeScreenWasLeftIsNotHandled) {
  registered("Player1", 100);
  answer("/login.php", 200, "NoUpdate|20");
  server->hold(true);
  open("Velora");
  waitForRequests(1);
  open("Profile");
  releaseAndSettle(0);
  engine->advance(0.5);
  EXPECT_EQ(settings().getInt("myCoin", 0), 100);
  EXPECT_FALSE(UIVelora::haveGift(*engine));
}

TEST_F(SignIn, GiftAndPromiseBothCountWhenTheyMeet) {
  registered("Player1", 10);
  settings().setInt("version_code", 4);
  settings().setInt("coinAfterUpdate", 100);
  AccountSession::versionCode = 5;
  answer("/login.php", 200, "NoUpdate|20");
  server->hold(true);
  open("Velora");
  waitForRequests(1);
  engine->advance(1.2);   // the promise is paid while the login is still out
  EXPECT_EQ(settings().getInt("myCoin", 0), 110);
  releaseAndSettle(0);
  EXPECT_EQ(settings().getInt("myCoin", 0), 130);
}

TEST_F(SignIn, WithoutAServerNothingIsStoredButTheName) {
  OnlineUtility::of(*engine).mainURL = "http://127.0.0.1:1/";
  open("Velora");
  settle();
  engine->advance(1.5);
  EXPECT_NE(settings().getString("username", "0"), "0");
  EXPECT_EQ(settings().getInt("userRegistered", 0), 0);
  EXPECT_EQ(settings().getInt("myCoin", 0), 0);
}

TEST(ServerAddress, HttpsUnlessTheServerIsOnThisMachine) {
  const struct {
    const char* given;
    const char* used;
  } cases[] = {
      {"pellix.game/", "https://pellix.game/"},
      {"10.0.0.7:8080/", "https://10.0.0.7:8080/"},
      {"127.example.com/", "https://127.example.com/"},
      {"127.0.0.1:8080/", "http://127.0.0.1:8080/"},
      {"127.3.4.5/", "http://127.3.4.5/"},
      {"localhost:9/", "http://localhost:9/"},
      {"[::1]:80/", "http://[::1]:80/"},
      {"http://pellix.game/", "http://pellix.game/"},  // asked for: used, and said so in the log
      {"https://127.0.0.1:1/", "https://127.0.0.1:1/"},
  };
  for (const auto& c : cases) EXPECT_EQ(withScheme(c.given), c.used) << c.given;
}

}  // namespace
}  // namespace pellix::testing
