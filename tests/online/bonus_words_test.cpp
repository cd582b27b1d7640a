// The bonus words' button and panel on the match screen: the player's own words of this match,
// and a fresh count for a rematch.
#include <cmath>

#include "game/bonus_words_panel.h"
#include "tests/online/online_fixture.h"

namespace pellix::testing {
namespace {

using MatchBonusWords = OnlineFixture;

TEST_F(MatchBonusWords, TheMatchListsThisPlayersWordsAndARematchStartsFromNone) {
  answer("ShowGame", running());
  answer("ShowRequest", wire::dump_record(invitation()));
  wire::JsonResponse rematch = matchRecord("ShowAcceptedGame");
  rematch.gameID = "g-2";
  answer("AcceptRequest", wire::dump_record(rematch));
  settings().setInt("myCoin", 300);
  startMatch(running());
  run(2.5);
  auto* p = BonusWordsPanel::Instance.get(*engine);
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(shown(p->button));
  // On the top bar, clear of the emoji button that has its place beside the wheel.
  px::GameObject* emoji = engine->find("EmojiButton");
  ASSERT_NE(emoji, nullptr);
  EXPECT_GT(p->button.get()->position().y, 4.f);
  EXPECT_GT(std::abs(p->button.get()->position().y - emoji->position().y), 1.f);

  EXPECT_EQ(gm().CheckAnswer("با", false), kNewBonusWord);
  EXPECT_EQ(gm().CheckAnswer("ابر", false), kNewBonusWord);
  EXPECT_EQ(gm().CheckAnswer("با", false), kBonusFoundBefore);
  run(0.1);
  EXPECT_EQ(p->countText->text, "2");
  press("BonusWords_click");
  EXPECT_TRUE(p->isOpen());
  EXPECT_EQ(bonusWords(gm().level).found, (std::vector<std::string>{"با", "ابر"}));
  EXPECT_EQ(p->leftText->text, "هنوز 3 کلمهٔ اضافه مانده");
  press("CloseBonusWords_click");
  run(1.1);
  EXPECT_FALSE(p->isOpen());

  // Lost, invited again, accepted: the new match's screen counts from none.
  answerOnce("ShowGame", "YouLose!");
  run(1.5);
  ASSERT_TRUE(shown(players().requestPanel));
  controls().Online_Accept_click();
  settle();
  ASSERT_EQ(screenAfter(1.5), "Online");
  run(0.2);
  auto* next = BonusWordsPanel::Instance.get(*engine);
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(next->countText->text, "0");
  EXPECT_TRUE(bonusWords(gm().level).found.empty());
  EXPECT_EQ(bonusWords(gm().level).toFind, 5);
}

}  // namespace
}  // namespace pellix::testing
