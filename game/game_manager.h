#pragma once
// The game screen's controller: the session (GameSession: the level value, its numbers and what
// the rules of puzzle/ decide) with the screen's view. It starts the level, hands traced words
// and hints to the rules, and turns what they report into redraws, sounds, saves, the win and
// coin flights. One instance per game screen, reached through `Instance` of its engine. An
// online match adds its side through `online`.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "board/board_draw.h"
#include "coins/flight.h"
#include "game/game_session.h"
#include "game/match_view.h"
#include "platform/math.h"
#include "platform/object.h"
#include "platform/routine.h"
#include "platform/tween.h"
#include "platform/widgets.h"
#include "puzzle/level.h"
#include "puzzle/rules.h"

namespace pellix {

struct GameScreenLayout;
enum class GameMode : std::uint8_t;

class GameManager : public px::Component, public GameSession, public MatchView {
 public:
  static px::Registration<GameManager> Instance;

  // The screen's parts that its controls, the driver's dumps and the tests reach; the rest of the
  // view is private below, and a match reaches the screen only through MatchView.
  px::Ref<px::Text> coinText;
  px::ObjRef pellix;
  std::vector<px::Prefab> CirclePanel;   // entry k: the wheel layout for k + 3 letters
  px::ObjRef tblPanel;
  px::ObjRef btnPanel;
  px::ObjRef winPanel;
  px::ObjRef losePanel;
  px::ObjRef rewardPanel, newSesionPanel;
  std::vector<px::ObjRef> circlePoints;
  px::Ref<px::Text> winCoinText;
  px::Ref<px::Text> levelNumberText;
  px::Ref<px::Text> searchText;
  px::ObjRef nextLevelBTN;
  // The daily win's streak line (empty offline).
  px::Ref<px::Text> dailyStreakText;

  // The level itself and its numbers are the session's (GameSession); these are the view's.
  bool winPanelPlaying = false;
  float squareSize = 100;
  float squareDistance = 0.9f;

  // What an online match adds, installed by the online screen: the start from the game record
  // (MakeLevel("TwoPlayer")), the mini-boards drawn with every board drawing, and the win claim
  // that replaces the offline win.
  struct OnlineSide {
    std::function<void()> LoadDataFromServer;
    std::function<void(bool firstTime)> DrawOnlineTables;
    std::function<void()> ClaimWinOnline;
  };
  OnlineSide online;

  void awake() override;
  void start() override;
  void onDestroy() override;

  // Level start.
  void MakeLevel(const std::string& type) override;
  // False when the level could not be started (no row, a record that does not decode).
  bool LoadDataFromDB();
  // An effect through the run's sound controller (silent while effects are switched off).
  void PlaySound(const std::string& type);

  // Word checking: 0 nothing, 1 new grid word, 2 new bonus word, 3 bonus word found before.
  int CheckAnswer(const std::string& myAns, bool beforeFinded);

  // Started by the next-level control: gm->startRoutine(gm->NextLevel()).
  px::Routine NextLevel();

  // Hints.
  void ShowRandomCharachter();

  // Letter wheel. The shuffle control calls RandomCirclePoints() and then
  // gm->startRoutine(gm->LoadBTNinNewPos(false)).
  void RandomCirclePoints();
  px::Routine LoadBTNinNewPos(bool firstTime);

  // Wallet.
  int getCoins() const;
  void ChangeCoins(int coinValue);

  // Payouts. Coins are stored when they are decided (a win, a reward, a bonus word), so that
  // leaving the screen or a killed game loses none; the flights only show them arriving, and
  // the counter counts them up as they land.
  void PayIn(int coinValue) override;
  // A granted reward: pays 100 coins, shown arriving by AddRewardCoins out of the reward panel,
  // and stores under "RewardTime" the time 6 hours from now, when the next reward can be claimed.
  void EarnReward();

  // What a match played on this screen asks of it (MatchView).
  GameSession& session() { return *this; }
  void DrawLevel() override;
  void ShowLevelCaption(const std::string& caption) override;
  void ShowSearching(bool shown) override;
  void ShowWinPanel(int coins) override;
  void FlyWinCoin(double delay, int value) override;
  void ShowNextLevelControl() override;
  void ShowLosePanel() override;
  void LowerResultPanels() override;
  void SetPayoutShowing(bool showing) override { winPanelPlaying = showing; }

 private:
  // The screen's builder sets the rest of the view.
  friend GameScreenLayout buildGameScreen(px::Engine& engine, GameMode mode);

  px::Prefab cellTemplate;
  px::Prefab cellTemplateEmpty;
  px::Prefab letterButtonTemplate;
  px::Prefab coinTemplate;
  px::ObjRef coinPanel;
  px::ObjRef startSquare;
  px::ObjRef startBtn;
  px::ObjRef otherWordsPanel;
  px::Ref<px::Text> msg;
  px::Ref<px::Animator> winPanelAnimation;
  // The next-level control's label ("خانه" for the daily puzzle).
  px::Ref<px::Text> nextLevelLabel;
  // Coins paid in whose flights have not landed yet: the counter leaves them out.
  int coinsOnTheWay = 0;
  // Set by NextLevel: the won level is on its way out.
  bool leavingLevel = false;
  px::RoutineId drawRoutine_;

  int LoadLevelNumber();
  // Today's daily puzzle (game/daily_play.cpp); false as LoadDataFromDB.
  bool LoadDailyFromDB();
  // The daily puzzle once its set has come (the web page fetches it when first needed).
  px::Routine AwaitDailySet();
  px::Routine setWordsFindedBefore();
  void ChangeRandomBackground();
  void ShowMsg(const std::string& message);

  // CheckAnswer with the whole of what the rules decided, for the board's verdict.
  WordOutcome CheckWord(const std::string& myAns, bool beforeFinded);
  // Saves the grid words found so far (offline only: a match must not replace the save).
  void words_finded_Add(const std::string& word);
  // The coin of a new bonus word and the save of the found bonus words.
  void CheckInOtherAnswer(const std::string& myAns);
  void UpdateOtherAnswerFinded();

  // Completion and progression.
  void Win();
  px::Routine ShowWin();
  px::Routine ShowLose();
  // The daily puzzle's win: pays once a date, with the streak and its bonus, and leads home.
  px::Routine ShowDailyWin();
  void CalculateLevelNumbers();

  // Board.
  void DrawTable(bool firstTime);
  void SetCellSizePos();
  void SetTblPanelPos();
  void DestroyTable();

  // Letter wheel.
  void DrawBtn();
  void SetBtnPositions();

  // Wallet and payouts.
  void LoadCoins();
  px::Routine LoadCoinsColorChange();
  // One coin flight; its landing adds its value to the counter (the wallet has it already).
  void FlyCoin(const coins::CoinFlight& flight);
  px::Routine CalculateCoins();
  // The win panel's next-level button grows back in, turning, once the payout is shown.
  // (A depth of 0 offline; a match's grows back to 1.)
  void RevealNextLevelButton(float depth = 0);
  px::Routine AddRewardCoins();
  px::Routine AddNewSesionCoins();
};

}  // namespace pellix
