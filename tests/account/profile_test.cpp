#include "tests/account/account_fixture.h"

#include "platform/log.h"

namespace pellix::testing {
namespace {

struct Profile : AccountFixture {
  void SetUp() override {
    AccountFixture::SetUp();
    settings().setString("username", "Player1");
    settings().setInt("avatar", 3);
    settings().setInt("userRegistered", 1);
    open("Profile");
  }
  UIProfile& ui() { return *UIProfile::Instance.get(*engine); }
  std::string msgText() { return ui().msg.get()->text; }
  bool msgShown() { return ui().msg.get()->gameObject().activeSelf(); }
  bool msgIs(px::Color c) {
    const px::Color m = ui().msg.get()->color;
    return m.r == c.r && m.g == c.g && m.b == c.b && m.a == c.a;
  }
  void typeName(const std::string& name) { ui().userNameInput.get()->setText(name, true); }
  // One save with the reply released and handled, past the pause.
  void save(const std::string& name) {
    typeName(name);
    ui().Save_click();
    settle();
    engine->advance(0.25);
  }
};

TEST_F(Profile, ShowsTheStoredNameAndAvatar) {
  EXPECT_EQ(ui().userNameInput.get()->text, "Player1");
  EXPECT_EQ(ui().userNameText.get()->text, "Player1");
  EXPECT_EQ(ui().profilePic.get()->picture, UIVelora::avatars[3]);
  EXPECT_EQ(ui().selectedAvatar, 3);
  typeName("Play");
  EXPECT_EQ(ui().userNameText.get()->text, "Play") << "the name mirrors the field as it changes";
}

TEST_F(Profile, AConfirmedSaveStoresNameAndAvatarTogetherAndCarriesTheDevice) {
  answer("/register.php", 200, "UpdateSuccess");
  ui().Avatar_click(7);
  EXPECT_EQ(ui().profilePic.get()->picture, UIVelora::avatars[7]);
  EXPECT_EQ(settings().getInt("avatar", 0), 3) << "picking stores nothing";
  save("Ab&type=Win");
  const auto sent = requestsTo("/register.php");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].count("type"), 1u);
  EXPECT_EQ(sent[0].get("type"), "Update");
  EXPECT_EQ(sent[0].get("username"), "Player1");
  EXPECT_EQ(sent[0].get("newusername"), "Ab&type=Win");
  EXPECT_EQ(sent[0].get("avatar"), "7");
  EXPECT_EQ(sent[0].get("deviceid"), deviceId());
  EXPECT_FALSE(deviceId().empty());

  EXPECT_EQ(settings().getString("username", "0"), "Ab&type=Win");
  EXPECT_EQ(settings().getInt("avatar", 0), 7);
  EXPECT_EQ(msgText(), UIProfile::kChangesApplied);
  EXPECT_TRUE(msgIs(UIProfile::kSuccessColour)) << "success reads green";
  EXPECT_TRUE(msgShown());
  EXPECT_EQ(UIProfile::ChangeProfileCount(*engine), 1);

  // A refusal after it reads red again.
  save("ab");
  EXPECT_EQ(msgText(), UIProfile::kNameTooShort);
  EXPECT_TRUE(msgIs(UIProfile::kRefusalColour));
}

TEST_F(Profile, TheReplyIsShownAfterAFifthOfASecond) {
  answer("/register.php", 200, "UpdateSuccess");
  typeName("Player2");
  ui().Save_click();
  EXPECT_FALSE(msgShown());
  settle();
  engine->advance(0.15);
  EXPECT_FALSE(msgShown());
  EXPECT_EQ(settings().getString("username", "0"), "Player1");
  engine->advance(0.1);
  EXPECT_TRUE(msgShown());
  EXPECT_EQ(settings().getString("username", "0"), "Player2");
}

struct RefusalCase {
  const char* what;
  int status;
  const char* body;
  const char* shown;   // nullptr: the label keeps its earlier text
};

class ProfileRefusals : public Profile, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(ProfileRefusals, NothingIsStoredAndTheFieldKeepsWhatWasTyped) {
  const RefusalCase& c = GetParam();
  answer("/register.php", c.status, c.body);
  ui().msg.get()->text = "earlier";
  ui().Avatar_click(9);
  save("Another1");
  EXPECT_EQ(settings().getString("username", "0"), "Player1");
  EXPECT_EQ(settings().getInt("avatar", 0), 3);
  EXPECT_TRUE(msgShown());
  EXPECT_EQ(msgText(), c.shown ? c.shown : "earlier");
  if (c.shown) {
    EXPECT_TRUE(msgIs(UIProfile::kRefusalColour));
    EXPECT_EQ(ui().userNameInput.get()->text, "Another1");
    EXPECT_EQ(ui().profilePic.get()->picture, UIVelora::avatars[3]);
  }
  EXPECT_EQ(UIProfile::ChangeProfileCount(*engine), 1) << "every request sent counts";
}

INSTANTIATE_TEST_SUITE_P(Cases, ProfileRefusals,
                         ::testing::Values(RefusalCase{"taken", 200, "این نام قبلا گرفته شده است", "این نام قبلا گرفته شده است"},
                                           // In the game's digits, as every other number it shows.
                                           RefusalCase{"digits", 200, "باید ۴ تا ۲۰ حرف باشد (٣)", "باید 4 تا 20 حرف باشد (3)"},
                                           RefusalCase{"more after the word", 200, "UpdateSuccess!", "UpdateSuccess!"},
                                           RefusalCase{"line end after the word", 200, "UpdateSuccess\n", "UpdateSuccess\n"},
                                           RefusalCase{"empty", 200, "", ""},
                                           RefusalCase{"error page", 500, "UpdateSuccess", nullptr},
                                           RefusalCase{"wrong device", 403, "UpdateSuccess", nullptr}),
                         [](const auto& p) { return caseName(p.param.what); });

struct NameCase {
  const char* name;
  bool sent;
};

class ProfileNames : public Profile, public ::testing::WithParamInterface<NameCase> {};

// Lengths count 16-bit units: a letter outside the first plane counts twice.
TEST_P(ProfileNames, NamesUnderFourUnitsAreRefusedWithoutARequest) {
  answer("/register.php", 200, "UpdateSuccess");
  save(GetParam().name);
  EXPECT_EQ(requestsTo("/register.php").size(), GetParam().sent ? 1u : 0u);
  EXPECT_EQ(UIProfile::ChangeProfileCount(*engine), GetParam().sent ? 1 : 0);
  if (!GetParam().sent) {
    EXPECT_EQ(msgText(), UIProfile::kNameTooShort);
    EXPECT_EQ(settings().getString("username", "0"), "Player1");
  }
}

TEST_F(Profile, ANameIsSentTrimmedWithOneSpaceBetweenWords) {
  answer("/register.php", 200, "UpdateSuccess");
  const std::pair<const char*, const char*> cases[] = {
      {"سارا جان", "سارا جان"}, {"  سارا   جان ", "سارا جان"}, {"ali\t bob", "ali bob"}, {"  abcd  ", "abcd"}};
  for (const auto& [typed, sent] : cases) {
    SCOPED_TRACE(typed);
    const std::size_t before = requestsTo("/register.php").size();
    save(typed);
    ASSERT_EQ(requestsTo("/register.php").size(), before + 1);
    EXPECT_EQ(requestsTo("/register.php").back().get("newusername"), sent);
    EXPECT_EQ(settings().getString("username", "0"), sent);
    UIProfile::ChangeProfileCount(*engine) = 0;
  }
  // Spaces do not make a short name long enough.
  save("  ab  ");
  EXPECT_EQ(msgText(), UIProfile::kNameTooShort);
}

INSTANTIATE_TEST_SUITE_P(Cases, ProfileNames,
                         ::testing::Values(NameCase{"abc", false}, NameCase{"abcd", true}, NameCase{"", false},
                                           NameCase{"سلا", false}, NameCase{"سلام", true},
                                           NameCase{"\xF0\x9F\x98\x80", false},
                                           NameCase{"\xF0\x9F\x98\x80\xF0\x9F\x98\x80", true}));

TEST_F(Profile, TheSixthSaveOfARunIsRefusedWithoutARequestEvenAfterFailures) {
  answer("/register.php", 500, "");
  for (int i = 0; i < 5; ++i) save("Player" + std::to_string(i + 10));
  EXPECT_EQ(requestsTo("/register.php").size(), 5u);
  EXPECT_EQ(UIProfile::ChangeProfileCount(*engine), 5);
  answer("/register.php", 200, "UpdateSuccess");
  save("Player99");
  EXPECT_EQ(requestsTo("/register.php").size(), 5u);
  EXPECT_EQ(msgText(), UIProfile::kTooManyChanges);
  EXPECT_EQ(UIProfile::ChangeProfileCount(*engine), 5);

  // The budget lasts the run, not the visit of the screen.
  open("Profile");
  save("Player99");
  EXPECT_EQ(requestsTo("/register.php").size(), 5u);
  EXPECT_EQ(msgText(), UIProfile::kTooManyChanges);
}

TEST_F(Profile, TwoSavesApplyTheirRepliesInTheOrderTheyArrive) {
  server.reset();
  server = std::make_unique<TestServer>([](const Request& r) {
    return r.get("newusername") == "First1" ? Reply{200, "UpdateSuccess"} : Reply{200, "نام تکراری"};
  });
  OnlineUtility::of(*engine).mainURL = server->baseUrl();
  server->hold(true);
  typeName("First1");
  ui().Save_click();
  typeName("Second2");
  ui().Save_click();
  waitForRequests(2);
  // The second reply arrives first; the first one, a success, last.
  server->release(indexOf("newusername", "Second2"));
  settleTo(1);
  engine->advance(0.25);
  EXPECT_EQ(msgText(), "نام تکراری");
  releaseAndSettle(indexOf("newusername", "First1"));
  engine->advance(0.25);
  EXPECT_EQ(settings().getString("username", "0"), "First1");
  EXPECT_EQ(msgText(), UIProfile::kChangesApplied);
}

TEST_F(Profile, BackDropsAnUnsavedPick) {
  ui().Avatar_click(12);
  const int taps = effectCount("tap");
  ui().Back_click();
  EXPECT_EQ(effectCount("tap"), taps + 1);
  engine->step(kFrame);
  EXPECT_EQ(engine->sceneName(), "Velora");
  EXPECT_EQ(settings().getInt("avatar", 0), 3);
}

TEST_F(Profile, StatisticsShowTheLocalLevelAndCoinsAndTheServersWinsAndLosses) {
  settings().setInt("MaxLevel", 37);
  settings().setInt("myCoin", 250);
  answer("/profile.php", 200, R"({"type":"Profile","maxLevel":99,"winGames":3,"loseGames":2})");
  ui().StatsBtnClick();
  EXPECT_TRUE(ui().statsPanel.get()->activeSelf());
  EXPECT_FALSE(ui().SettingPanel.get()->activeSelf());
  settle();
  EXPECT_EQ(requestsTo("/profile.php").at(0).get("username"), "Player1");
  EXPECT_EQ(ui().offlineLevel.get()->text, std::string(UIProfile::kLevelPrefix) + "37");
  EXPECT_EQ(ui().coin.get()->text, std::string(UIProfile::kCoinPrefix) + "250");
  EXPECT_EQ(ui().onlineWin.get()->text, std::string(UIProfile::kWinPrefix) + "3");
  EXPECT_EQ(ui().onlineLose.get()->text, std::string(UIProfile::kLosePrefix) + "2");

  // Replies that cannot be used leave the earlier values; each press asks again.
  for (auto [status, body] : {std::pair{500, R"({"type":"Profile","winGames":8})"}, std::pair{200, "UnknownUser"},
                              std::pair{200, "Profile{not json"},
                              std::pair{200, R"({"type":"Profile","winGames":"8","loseGames":1})"},
                              std::pair{200, R"({"type":"Profile","winGames":8.5})"}}) {
    answer("/profile.php", status, body);
    ui().StatsBtnClick();
    settle();
    EXPECT_EQ(ui().onlineWin.get()->text, std::string(UIProfile::kWinPrefix) + "3") << body;
  }
  EXPECT_EQ(requestsTo("/profile.php").size(), 6u);

  answer("/profile.php", 200, R"({"type":"Profile","loseGames":5,"other":"x"})");
  ui().StatsBtnClick();
  settle();
  EXPECT_EQ(ui().onlineWin.get()->text, std::string(UIProfile::kWinPrefix) + "0") << "a missing field reads as 0";
  EXPECT_EQ(ui().onlineLose.get()->text, std::string(UIProfile::kLosePrefix) + "5");

  ui().SettingBtnClick();
  EXPECT_FALSE(ui().statsPanel.get()->activeSelf());
  EXPECT_TRUE(ui().SettingPanel.get()->activeSelf());
}

TEST_F(Profile, ARenameIsUsedByTheNextLogin) {
  answer("/register.php", 200, "UpdateSuccess");
  answer("/login.php", 200, "NoUpdate|0");
  save("Renamed1");
  open("Velora");
  settle();
  ASSERT_EQ(requestsTo("/login.php").size(), 1u);
  EXPECT_EQ(requestsTo("/login.php")[0].get("username"), "Renamed1");
}

TEST_F(Profile, ATransferCodeIsShownGroupedAndNeverLogged) {
  answer("/transfer.php", 200, "TransferCode|012345678");
  std::vector<std::string> lines;
  px::log::setCapture([&](const std::string& l) { lines.push_back(l); });
  ui().TransferBtnClick();
  EXPECT_TRUE(ui().transferPanel.get()->activeSelf());
  EXPECT_FALSE(ui().SettingPanel.get()->activeSelf());
  ui().MakeCode_click();
  settle();
  px::log::setCapture({});
  const auto sent = requestsTo("/transfer.php");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].get("type"), "MakeCode");
  EXPECT_EQ(sent[0].get("username"), "Player1");
  EXPECT_EQ(sent[0].get("deviceid"), deviceId());
  EXPECT_EQ(ui().transferCode.get()->text, "012-345-678");
  EXPECT_EQ(ui().transferHint.get()->text, UIProfile::kTransferHint);
  for (const auto& l : lines) EXPECT_EQ(l.find("012345678"), std::string::npos) << l;

  // Refused for this device: no code stays on the screen. A failed request changes nothing.
  answer("/transfer.php", 410, "AccountMoved");
  ui().MakeCode_click();
  settle();
  EXPECT_EQ(ui().transferCode.get()->text, "");
  EXPECT_EQ(ui().transferHint.get()->text, UIProfile::kTransferNotHere);
  answer("/transfer.php", 500, "");
  ui().MakeCode_click();
  settle();
  EXPECT_EQ(ui().transferHint.get()->text, UIProfile::kTransferNotHere);
}

struct BringCase {
  const char* name;
  const char* code;   // as typed
  int status;
  const char* body;
  const char* msg;    // shown after; "" none
  bool sent;
  bool moved;
};

struct ProfileBring : Profile, ::testing::WithParamInterface<BringCase> {};

TEST_P(ProfileBring, TheAccountIsTakenOnlyFromATransferDoneReply) {
  const BringCase& c = GetParam();
  settings().setInt("myCoin", 90);
  settings().setInt("MaxLevel", 60);
  settings().setInt("PriviuseLevel", 12);
  answer("/transfer.php", c.status, c.body);
  ui().bringNameInput.get()->setText(c.name, true);
  ui().bringCodeInput.get()->setText(c.code, true);
  ui().BringAccount_click();
  settle();
  const auto sent = requestsTo("/transfer.php");
  ASSERT_EQ(sent.size(), c.sent ? 1u : 0u);
  if (c.sent) {
    EXPECT_EQ(sent[0].get("type"), "UseCode");
    EXPECT_EQ(sent[0].get("code"), "123456789") << "digits only, Persian ones as Latin";
    EXPECT_EQ(sent[0].get("username"), "Old_Phone");
    EXPECT_EQ(sent[0].get("deviceid"), deviceId());
  }
  EXPECT_EQ(ui().bringMsg.get()->gameObject().activeSelf(), std::string(c.msg) != "");
  if (std::string(c.msg) != "") {
    EXPECT_EQ(ui().bringMsg.get()->text, c.msg);
  }
  EXPECT_EQ(settings().getString("username", "0"), c.moved ? "Old_Phone" : "Player1");
  if (c.moved) {
    EXPECT_EQ(settings().getInt("myCoin", 0), 470);
    EXPECT_EQ(settings().getInt("MaxLevel", 0), 60) << "never lowered";
    EXPECT_EQ(settings().getInt("avatar", 0), 5);
    EXPECT_EQ(ui().userNameText.get()->text, "Old_Phone");
  } else {
    EXPECT_EQ(settings().getInt("myCoin", 0), 90);
    EXPECT_EQ(settings().getInt("avatar", 0), 3);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProfileBring,
    ::testing::Values(BringCase{" Old_Phone ", "۱۲۳-۴۵۶ ۷۸۹", 200, "TransferDone|470|41|5", UIProfile::kBringDone, true, true},
                      BringCase{"Old_Phone", "123456789", 403, "WrongCode", UIProfile::kBringWrong, true, false},
                      BringCase{"Old_Phone", "123456789", 429, "TooManyRequests", UIProfile::kBringTooMany, true, false},
                      BringCase{"Old_Phone", "123456789", 503, "StoreUnavailable", "", true, false},  // as the other calls
                      BringCase{"Old_Phone", "123456789", 200, "TransferDone|470", "", true, false},
                      BringCase{"Old_Phone", "12345678", 200, "TransferDone|470|41|5", UIProfile::kBringWrong, false, false},
                      BringCase{"Old_Phone", "12345678a", 200, "TransferDone|470|41|5", UIProfile::kBringWrong, false, false},
                      BringCase{"", "123456789", 200, "TransferDone|470|41|5", UIProfile::kBringEmpty, false, false},
                      BringCase{"Old_Phone", "  ", 200, "TransferDone|470|41|5", UIProfile::kBringEmpty, false, false}));

TEST_F(Profile, BroughtProgressRaisesTheLevelToPlayWithTheFurthest) {
  settings().setInt("MaxLevel", 3);
  settings().setInt("PriviuseLevel", 2);
  answer("/transfer.php", 200, "TransferDone|10|41|0");
  ui().bringNameInput.get()->setText("Old_Phone", true);
  ui().bringCodeInput.get()->setText("123456789", true);
  ui().BringAccount_click();
  settle();
  EXPECT_EQ(settings().getInt("MaxLevel", 0), 41);
  EXPECT_EQ(settings().getInt("PriviuseLevel", 0), 41);
  EXPECT_EQ(settings().getInt("userRegistered", 0), 1);
}

}  // namespace
}  // namespace pellix::testing
