// Board-state strings, the two mini-boards, and the chat and emoji of a match.
#include "tests/online/online_fixture.h"

namespace pellix::testing {
namespace {

TEST(BoardState, EncodesFoundUnfoundAndMissingCellsRowByRow) {
  EXPECT_EQ(OnlineMatch::getMyTblForServer({{"1"}}), "13");
  EXPECT_EQ(OnlineMatch::getMyTblForServer({{"ب"}}), "23");
  EXPECT_EQ(OnlineMatch::getMyTblForServer({{"", ""}, {"", ""}, {"", ""}}), "003003003");
  EXPECT_EQ(OnlineMatch::getMyTblForServer({{"1", "1", ""}, {"", "1", "ر"}}), "11030123");
  EXPECT_EQ(OnlineMatch::getMyTblForServer({{"2", "1"}}), "213");   // the opponent's grid too
}

struct Exchange : OnlineFixture {
  std::vector<px::GameObject*> cells(const px::ObjRef& panel) {
    std::vector<px::GameObject*> out;
    for (px::GameObject* c : panel.get()->children()) {
      if (c->activeSelf()) out.push_back(c);
    }
    return out;
  }
  int countPicture(const px::ObjRef& panel, const std::string& prefab) {
    int n = 0;
    for (px::GameObject* c : cells(panel)) n += c->name == prefab + "(Clone)" ? 1 : 0;
    return n;
  }
};

TEST_F(Exchange, DecodingSkipsForeignCharactersAndDigitsBeyondTheGrid) {
  answer("ShowGame", running());
  startMatch(running());
  GameManager& g = gm();
  OnlineMatch& m = match();
  struct Case {
    std::string text;
    StrGrid expect;
  } cases[] = {
      {"", {{"1", "1", "1"}, {"1", "", "1"}}},   // an empty text changes nothing
      {"2131", {{"2", "1", "1"}, {"1", "", "1"}}},
      {"1x2", {{"1", "2", "1"}, {"1", "", "1"}}},   // the letter is skipped, the position stays
      {"12", {{"1", "2", "1"}, {"1", "", "1"}}},
      {"22223" "03" "2223", {{"2", "2", "2"}, {"", "", "1"}}},   // a fourth column and a third row are skipped
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    g.level.otherUserAnswer = {{"1", "1", "1"}, {"1", "", "1"}};
    m.convertOtherTblFromServer(c.text);
    EXPECT_EQ(g.level.otherUserAnswer, c.expect);
  }
  g.level.rows = 2;
  g.level.cols = 1;
  g.level.otherUserAnswer = {{"1"}, {"1"}};
  m.convertOtherTblFromServer("231");
  EXPECT_EQ(g.level.otherUserAnswer, (StrGrid{{"2"}, {"1"}}));
}

TEST_F(Exchange, MiniBoardsAreBuiltCellByCellAtTheStart) {
  answer("ShowGame", running("11131013"));
  UIConnectToOnline::onlineLevel(*engine) = matchRecord();
  answerOnce("ShowGame", "WaitForNothing");
  open("Online");
  settle();
  // Own cells every 0.05 s, mirror cells every 0.02 s.
  run(0.12);
  const std::size_t own = cells(match().myTblPanel).size(), mirror = cells(match().otherTblPanel).size();
  EXPECT_GE(own, 1u);
  EXPECT_GT(mirror, own);
  EXPECT_LT(mirror, 5u);
  run(0.9);
  EXPECT_EQ(countPicture(match().myTblPanel, "MiniYellow"), 5);
  EXPECT_EQ(countPicture(match().otherTblPanel, "MiniYellow"), 5);
  // Cell (1, 2) stands two pitches right and one down of its anchor.
  const px::Vec3 a = match().otherStartSquare->position();
  const px::Vec3 p = cells(match().otherTblPanel).back()->position();
  EXPECT_NEAR(p.x, a.x + 0.2f, 1e-4);
  EXPECT_NEAR(p.y, a.y - 0.1f, 1e-4);
  EXPECT_NEAR(cells(match().otherTblPanel).back()->localScale().x, 1.1f, 1e-4);
}

TEST_F(Exchange, ChangedMirrorAlertsOnceAndIsRebuiltStaggered) {
  answer("ShowGame", running("11131013"));
  startMatch(running("11131013"));
  run(0.6);
  EXPECT_EQ(sounds("Alert"), 0);   // the same state as shown: no sound, rebuilt at once
  EXPECT_EQ(cells(match().otherTblPanel).size(), 5u);
  answer("ShowGame", running("21131013"));
  run(0.75);
  EXPECT_EQ(sounds("Alert"), 1);
  EXPECT_LT(cells(match().otherTblPanel).size(), 5u);   // built up again, cell by cell
  run(0.3);
  EXPECT_EQ(countPicture(match().otherTblPanel, "MiniRed"), 1);
  EXPECT_EQ(countPicture(match().otherTblPanel, "MiniYellow"), 4);
  run(1.3);   // the same string again
  EXPECT_EQ(sounds("Alert"), 1);
  EXPECT_EQ(countPicture(match().otherTblPanel, "MiniRed"), 1);
  // A blank string leaves the mirror as it was.
  answer("ShowGame", running("  "));
  run(1.3);
  EXPECT_EQ(sounds("Alert"), 1);
  EXPECT_EQ(countPicture(match().otherTblPanel, "MiniRed"), 1);
}

TEST_F(Exchange, OwnMiniBoardFliesNewCellsInAndWigglesRepeatedOnes) {
  answer("ShowGame", running());
  startMatch(running());
  run(1.0);
  const auto places = GridWordPlaces(gm().level.answer);
  ASSERT_FALSE(places.empty());
  gm().CheckAnswer(places[0].word, false);
  engine->step(kFrame);
  int moved = 0;
  for (px::GameObject* c : cells(match().myTblPanel)) moved += c->position().y < -1.5f ? 1 : 0;
  EXPECT_EQ(moved, static_cast<int>(places[0].cells.size()));
  EXPECT_EQ(countPicture(match().myTblPanel, "MiniGreen"), static_cast<int>(places[0].cells.size()));
  run(1.0);
  gm().CheckAnswer(places[0].word, false);
  run(0.2);
  int turned = 0;
  moved = 0;
  for (px::GameObject* c : cells(match().myTblPanel)) {
    turned += std::abs(c->localRotation()) > 1 ? 1 : 0;
    moved += c->position().y < -1.5f ? 1 : 0;
  }
  EXPECT_EQ(turned, static_cast<int>(places[0].cells.size()));
  EXPECT_EQ(moved, 0);
  // The report carries the found cells.
  run(1.3);
  EXPECT_NE(requestsOf("ShowGame").back().get("tbl"), "11131013");
}

TEST_F(Exchange, EmojiAndChatTravelWithThePoll) {
  answer("ShowGame", running());
  startMatch(running());
  TwoPlayerManager& tp = players();
  tp.Show_Emoji_Click();
  EXPECT_TRUE(shown(tp.emojiPanel));
  EXPECT_TRUE(shown(tp.chatBox));
  tp.Emoji_Click(7);
  EXPECT_FALSE(shown(tp.emojiPanel));
  EXPECT_TRUE(shown(tp.myEmoji));
  EXPECT_EQ(tp.myEmoji->picture, "emoji_7");
  EXPECT_EQ(sounds("SendMessage"), 1);
  tp.Show_Emoji_Click();   // not while the own emoji shows
  EXPECT_FALSE(shown(tp.emojiPanel));
  run(2.9);
  EXPECT_TRUE(shown(tp.myEmoji));
  run(0.2);
  EXPECT_FALSE(shown(tp.myEmoji));
  EXPECT_EQ(requestsOf("ShowGame").back().get("msg"), "Sticker:7");

  // Blanks only: nothing sent, nothing played.
  tp.Show_Emoji_Click();
  tp.msgToSend->setText("   ", false);
  tp.SendMsg_Click();
  EXPECT_EQ(sounds("SendMessage"), 1);
  EXPECT_TRUE(shown(tp.chatBox));
  tp.msgToSend->setText("  & type=Win", false);
  tp.SendMsg_Click();
  EXPECT_FALSE(shown(tp.chatBox));
  EXPECT_EQ(tp.myMsg->text, "  & type=Win");
  EXPECT_EQ(tp.msgToSend->text, "");
  run(2.6);
  const Request last = requestsOf("ShowGame").back();
  EXPECT_EQ(last.get("msg"), "  & type=Win");   // whole, with its leading blanks
  EXPECT_EQ(last.count("type"), 1u);
  run(1.5);
  EXPECT_FALSE(shown(tp.myMsg));
}

TEST_F(Exchange, OpponentMessagesShowAndHideByTheirOwnTimers) {
  answer("ShowGame", running());
  startMatch(running());
  TwoPlayerManager& tp = players();
  // A typed Sticker:3 arrives as emoji 3; blank and unknown codes show nothing.
  tp.ShowOtherMsg("Sticker:3");
  EXPECT_TRUE(shown(tp.otherEmoji));
  EXPECT_EQ(tp.otherEmoji->picture, "emoji_3");
  EXPECT_EQ(sounds("ReceiveMessage"), 1);
  tp.ShowOtherMsg("  ");
  tp.ShowOtherMsg("");
  EXPECT_EQ(sounds("ReceiveMessage"), 1);
  tp.ShowOtherMsg("Sticker:25");
  EXPECT_EQ(tp.otherEmoji->picture, "emoji_3");
  run(3.9);
  EXPECT_TRUE(shown(tp.otherEmoji));
  run(0.2);
  EXPECT_FALSE(shown(tp.otherEmoji));

  // Two messages 2 s apart: the second goes with the first one's timer.
  tp.ShowOtherMsg("سلام");
  EXPECT_TRUE(shown(tp.otherMsg));
  EXPECT_EQ(tp.otherMsg->text, "سلام");
  run(2.0);
  tp.ShowOtherMsg("خوبی؟");
  run(4.9);
  EXPECT_TRUE(shown(tp.otherMsg));
  EXPECT_EQ(tp.otherMsg->text, "خوبی؟");
  run(0.2);
  EXPECT_FALSE(shown(tp.otherMsg));
}

TEST_F(Exchange, ProfileCardAsksForTheNameItShows) {
  wire::JsonProfileResponse p;
  p.type = "Profile";
  p.maxLevel = 42;
  p.winGames = 3;
  p.loseGames = 1;
  answer("ShowGame", running());
  answer("/profile.php", wire::dump_record(p));
  startMatch(running());
  TwoPlayerManager& tp = players();
  tp.ShowProfilePanel("OtherProfile");
  settle();
  EXPECT_TRUE(shown(tp.profilePanel));
  EXPECT_EQ(requestsOf("/profile.php").back().get("username"), "sara");
  EXPECT_EQ(tp.profileUsername->text, "sara");
  EXPECT_EQ(tp.profileAvatar->picture, UIVelora::avatars[5]);
  EXPECT_EQ(tp.offlineLevel->text, "مرحله : 42");
  EXPECT_EQ(tp.onlineWin->text, "برد آنلاین : 3");
  EXPECT_EQ(tp.onlineLose->text, "باخت آنلاین : 1");
  // A failed reply leaves the card as it was.
  answer("/profile.php", "down", 500);
  tp.CloseProfilePanel_click();
  run(1.1);
  EXPECT_FALSE(shown(tp.profilePanel));
  tp.ShowProfilePanel("MyProfile");
  settle();
  EXPECT_EQ(requestsOf("/profile.php").back().get("username"), "ali");
  EXPECT_EQ(tp.onlineWin->text, "برد آنلاین : 3");
  // Opened again while it slides away: it shows, in its resting place.
  px::GameObject* card = tp.profilePanel->child(0);
  const px::Vec3 home = card->localPosition();
  tp.CloseProfilePanel_click();
  run(0.5);
  tp.ShowProfilePanel("MyProfile");
  run(1.5);
  EXPECT_TRUE(shown(tp.profilePanel));
  EXPECT_NEAR(card->localPosition().y, home.y, 1e-4);
}

}  // namespace
}  // namespace pellix::testing
