#include <functional>

#include "kit/scroll_list.h"
#include "tests/account/account_fixture.h"

namespace pellix::testing {
namespace {

std::string record(const std::string& board, const std::string& score = "12") {
  return R"({"type":"LeaderBoard","userScore":")" + score + R"(","board":")" + board + R"("})";
}

struct LeaderBoard : AccountFixture {
  void SetUp() override {
    AccountFixture::SetUp();
    settings().setString("username", "Me");
    settings().setInt("avatar", 4);
  }
  UILeaderBoard& ui() { return *UILeaderBoard::Instance.get(*engine); }
  // Opens the screen with today's reply handled and the pause over.
  void openWith(int status, const std::string& body) {
    answer("/leaderboard.php", status, body);
    open("leaderboard");
    settle();
    engine->advance(0.25);
  }
  std::vector<px::GameObject*> rows() {
    std::vector<px::GameObject*> out;
    for (px::GameObject* g : ui().scrolContent.get()->children()) {
      if (!g->destroyed()) out.push_back(g);
    }
    return out;
  }
  static std::string part(px::GameObject* row, const char* name) {
    return row->findChild(name)->getComponent<px::Text>()->text;
  }
  static std::string avatarOf(px::GameObject* row) {
    return row->findChild("Avatar")->getComponent<px::Image>()->picture;
  }
  static px::Color colourOf(px::GameObject* row) { return row->getComponent<px::Image>()->color; }
  std::string msgText() { return ui().msg.get()->text; }
  bool msgShown() { return ui().msg.get()->gameObject().activeSelf(); }
};

bool sameColour(px::Color a, px::Color b) { return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a; }

TEST_F(LeaderBoard, OpensOnTodayWithTheViewersNameAvatarAndScore) {
  openWith(200, record("Me,4,12|", "۱۲"));
  const auto sent = requestsTo("/leaderboard.php");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].get("type"), "today");
  EXPECT_EQ(sent[0].get("username"), "Me");
  EXPECT_EQ(ui().userNameText.get()->text, "Me");
  EXPECT_EQ(ui().profilePic.get()->picture, UIVelora::avatars[4]);
  EXPECT_EQ(ui().myScore.get()->text, "۱۲");
}

struct BoardCase {
  const char* what;
  const char* board;
  std::vector<std::string> titles;
};

class Boards : public LeaderBoard, public ::testing::WithParamInterface<BoardCase> {};

TEST_P(Boards, RowsAreThePiecesBeforeTheLastBar) {
  openWith(200, record(GetParam().board));
  std::vector<std::string> titles;
  for (px::GameObject* r : rows()) titles.push_back(part(r, "Title"));
  EXPECT_EQ(titles, GetParam().titles);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Boards,
    ::testing::Values(BoardCase{"empty", "", {}}, BoardCase{"no bar", "a,1,5", {}},
                      BoardCase{"one row", "a,1,5|", {"a"}}, BoardCase{"text after the last bar", "a,1,5|b,2,6", {"a"}},
                      BoardCase{"three rows", "a,1,5|b,2,6|c,3,7|", {"a", "b", "c"}},
                      // A bad row ends the list there; it keeps what was filled before the bad field.
                      BoardCase{"avatar not a number", "a,1,5|b,x,7|c,2,9|", {"a", "b"}},
                      BoardCase{"avatar out of range", "a,1,5|b,20,7|c,2,9|", {"a", "b"}},
                      BoardCase{"negative avatar", "a,-1,5|b,2,7|", {"a"}},
                      BoardCase{"row of one field", "a,1,5|b|c,2,9|", {"a", "b"}},
                      BoardCase{"row without a score", "a,1,5|b,2|c,2,9|", {"a", "b"}}),
    [](const auto& p) { return caseName(p.param.what); });

TEST_F(LeaderBoard, TheFirstThreeRanksHaveTheirOwnRowsAndOnlyTheViewersRowIsTinted) {
  openWith(200, record("Ali,0,50|me,1,40|Me,2,30|Me ,3,20|Sara,19,010|Me,5,5|"));
  const auto r = rows();
  ASSERT_EQ(r.size(), 6u);
  const char* templates[] = {"item1(Clone)", "item2(Clone)", "item3(Clone)", "item(Clone)", "item(Clone)", "item(Clone)"};
  for (std::size_t i = 0; i < r.size(); ++i) {
    EXPECT_EQ(r[i]->name, templates[i]);
    EXPECT_EQ(part(r[i], "Counter"), std::to_string(i + 1));
  }
  EXPECT_EQ(avatarOf(r[0]), UIVelora::avatars[0]);
  EXPECT_EQ(avatarOf(r[4]), UIVelora::avatars[19]);
  EXPECT_EQ(part(r[4], "Score"), "010") << "scores are shown as they come";

  const px::Color tint = UILeaderBoard::kOwnRowTint;
  EXPECT_FLOAT_EQ(tint.r * 255, 95);
  EXPECT_FLOAT_EQ(tint.a * 255, 143);
  EXPECT_TRUE(sameColour(colourOf(r[2]), tint));
  EXPECT_TRUE(sameColour(colourOf(r[5]), tint));
  for (std::size_t i : {0u, 1u, 3u, 4u}) EXPECT_FALSE(sameColour(colourOf(r[i]), tint)) << part(r[i], "Title");
}

TEST_F(LeaderBoard, FailuresAndMessagesLeaveTheListEmpty) {
  openWith(500, record("a,1,5|"));
  EXPECT_TRUE(rows().empty());
  EXPECT_TRUE(msgShown());
  EXPECT_EQ(msgText(), UILeaderBoard::kError);

  answer("/leaderboard.php", 200, "سرور در حال به‌روزرسانی است");
  ui().YesterdayBtnClick();
  settle();
  engine->advance(0.25);
  EXPECT_TRUE(rows().empty());
  EXPECT_EQ(msgText(), "سرور در حال به‌روزرسانی است");

  // A good reply shows the label with the text it already had.
  answer("/leaderboard.php", 200, record("a,1,5|"));
  ui().TotalBtnClick();
  settle();
  engine->advance(0.25);
  EXPECT_EQ(rows().size(), 1u);
  EXPECT_TRUE(msgShown());
  EXPECT_EQ(msgText(), "سرور در حال به‌روزرسانی است");

  const auto sent = requestsTo("/leaderboard.php");
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[1].get("type"), "yesterday");
  EXPECT_EQ(sent[2].get("type"), "total");

  // A record with a field of the wrong type is refused as a failed request is.
  answer("/leaderboard.php", 200, R"({"type":"LeaderBoard","userScore":12,"board":"a,1,5|"})");
  ui().TodayBtnClick();
  settle();
  engine->advance(0.25);
  EXPECT_TRUE(rows().empty());
  EXPECT_EQ(msgText(), UILeaderBoard::kError);
}

TEST_F(LeaderBoard, TheMessageWaitsAFifthOfASecondAfterTheReply) {
  answer("/leaderboard.php", 503, "");
  open("leaderboard");
  EXPECT_FALSE(msgShown());
  settle();
  engine->advance(0.15);
  EXPECT_FALSE(msgShown());
  engine->advance(0.1);
  EXPECT_TRUE(msgShown());
}

TEST_F(LeaderBoard, ATabClearsTheListAtOnceAndTheListOpensAtItsStart) {
  std::string board;
  for (int i = 0; i < 12; ++i) board += "p" + std::to_string(i) + ",1," + std::to_string(100 - i) + "|";
  openWith(200, record(board));
  ASSERT_EQ(rows().size(), 12u);
  auto* list = ui().scrolContent.get()->parent()->getComponent<ScrollList>();
  px::GameObject* content = ui().contentScrol.get();
  EXPECT_FLOAT_EQ(content->localPosition().y, list->startOffset());
  EXPECT_TRUE(rows()[0]->activeSelf());
  EXPECT_FALSE(rows()[11]->activeSelf()) << "rows below the view are not drawn";

  // Scrolled to the end, then a tab: the list is cleared at the press and opens at its start again.
  content->setLocalPosition({0, 1000, 0});
  engine->step(kFrame);
  EXPECT_GT(content->localPosition().y, list->startOffset());
  EXPECT_TRUE(rows()[11]->activeSelf());
  server->hold(true);
  ui().TotalBtnClick();
  engine->step(kFrame);
  EXPECT_TRUE(rows().empty());
  waitForRequests(2);
  answer("/leaderboard.php", 200, record(board));
  releaseAndSettle(0);
  engine->advance(0.25);
  EXPECT_EQ(rows().size(), 12u);
  EXPECT_FLOAT_EQ(content->localPosition().y, list->startOffset());
}

TEST_F(LeaderBoard, OnlyTheLatestTabsReplyIsLaidOut) {
  openWith(200, record(""));
  server.reset();
  server = std::make_unique<TestServer>([](const Request& r) {
    return Reply{200, record(r.get("type") + ",1,5|")};
  });
  OnlineUtility::of(*engine).mainURL = server->baseUrl();
  server->hold(true);
  ui().YesterdayBtnClick();
  ui().TotalBtnClick();
  waitForRequests(2);
  // The later request's reply comes first, the earlier one after it.
  server->release(indexOf("type", "total"));
  settleTo(1);
  engine->advance(0.25);
  releaseAndSettle(indexOf("type", "yesterday"));
  engine->advance(0.25);
  ASSERT_EQ(rows().size(), 1u);
  EXPECT_EQ(part(rows()[0], "Title"), "total");
}

TEST_F(LeaderBoard, TheTabOnShowLooksSelectedAndAnEmptyBoardSaysSoInOneLine) {
  auto selected = [this] {
    std::string out;
    for (const px::ObjRef* t : {&ui().todayTab, &ui().yesterdayTab, &ui().totalTab}) {
      if (t->get()->getComponent<px::Image>()->picture == UILeaderBoard::kSelectedTabPicture) out += t->get()->name;
    }
    return out;
  };
  auto emptyLine = [this] { return ui().emptyText->gameObject().activeSelf() ? ui().emptyText->text : "-"; };
  const struct {
    std::function<void()> press;
    int status;
    const char* board;
    const char* tab;
    const char* line;
  } steps[] = {
      {nullptr, 200, "", "TodayBtn", UILeaderBoard::kEmptyToday},
      {[this] { ui().YesterdayBtnClick(); }, 200, "", "YesterdayBtn", UILeaderBoard::kEmptyYesterday},
      {[this] { ui().TotalBtnClick(); }, 200, "a,1,5|", "TotalBtn", "-"},
      {[this] { ui().TotalBtnClick(); }, 200, "a,1,5", "TotalBtn", UILeaderBoard::kEmptyTotal},
      {[this] { ui().TodayBtnClick(); }, 500, "", "TodayBtn", "-"},   // a failure shows its message only
  };
  for (const auto& st : steps) {
    SCOPED_TRACE(st.tab);
    if (!st.press) {
      openWith(st.status, record(st.board));
    } else {
      answer("/leaderboard.php", st.status, record(st.board));
      st.press();
      EXPECT_EQ(selected(), st.tab) << "at the press";
      EXPECT_EQ(emptyLine(), "-") << "the list is cleared at the press";
      settle();
      engine->advance(0.25);
    }
    EXPECT_EQ(selected(), st.tab);
    EXPECT_EQ(emptyLine(), st.line);
  }
}

TEST_F(LeaderBoard, BackGoesHome) {
  openWith(200, record(""));
  ui().Back_click();
  engine->step(kFrame);
  EXPECT_EQ(engine->sceneName(), "Velora");
}

}  // namespace
}  // namespace pellix::testing
