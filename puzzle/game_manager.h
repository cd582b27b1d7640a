#pragma once
// The game screen's controller: the level's grids and word lists, the board and the letter
// wheel, word checking, the win and the progression, hints, and the coin wallet with its
// animated payouts. One instance per game screen, reached through `Instance`.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/math.h"
#include "platform/object.h"
#include "platform/routine.h"
#include "platform/tween.h"
#include "platform/widgets.h"
#include "puzzle/level_codec.h"

namespace pellix {

// A level record as stored, for diagnostics ("dump level").
struct LevelRecord {
  std::string level_id, rowcol, tbl, characters, otherwords, otherwords_finded, hardnes;
};

// One coin flying from a panel into the coin counter; it pays `value` when it lands.
struct CoinFlight {
  px::GameObject* parent = nullptr;
  double shrinkDuration = 0.5;
  double shrinkDelay = 1.0;
  double spinDelay = 0.0;
  float targetOffsetX = -0.6f;
  double flightDuration = 0.8;
  px::Ease flightEase = px::Ease::InCirc;
  double flightDelay = 1.0;
  std::string landingSound = "Bonous";
  int value = 1;
};

class GameManager : public px::Component {
 public:
  static px::Registration<GameManager> Instance;

  // Templates, nodes and widgets of the screen layout.
  px::Prefab cellTemplate;
  px::Prefab cellTemplateEmpty;
  px::Prefab cellTemplateYellow, cellTemplateGreen, cellTemplateRed;
  px::Prefab letterButtonTemplate;
  px::Prefab coinTemplate;
  px::ObjRef coinPanel;
  px::ObjRef pellix;
  px::Ref<px::Text> coinText;
  std::vector<px::Prefab> CirclePanel;   // entry k: the wheel layout for k + 3 letters
  px::ObjRef startSquare;
  px::ObjRef myStartSquare, otherStartSquare;
  px::ObjRef startBtn;
  px::ObjRef tblPanel;
  px::ObjRef otherTblPanel, myTblPanel;
  px::ObjRef btnPanel;
  px::ObjRef otherWordsPanel;
  px::ObjRef winPanel;
  px::ObjRef losePanel;
  px::ObjRef rewardPanel, newSesionPanel;
  std::vector<px::ObjRef> circlePoints;
  px::Ref<px::Animator> winPanelAnimation;
  px::Ref<px::Text> winCoinText;
  px::Ref<px::Text> levelNumberText;
  px::Ref<px::Text> msg;
  px::Ref<px::Text> searchText;

  // The level.
  int rows = 0, cols = 0;
  StrGrid answer, myAnswer, otherUserAnswer;
  ByteGrid newAnswer;
  std::vector<std::string> words_finded;
  std::vector<std::string> otherAnswer;
  std::vector<std::string> otherAnswer_finded;
  std::string btnsText;
  std::int32_t levelHardnes = 0;
  std::int32_t maxLevel = 5000;
  std::int32_t levelID = 0;
  bool isPlaying = true;
  bool winPanelPlaying = false;
  bool isOnline = false;

  // Online match state, driven by the match logic.
  std::string onlineGameID;
  std::string userName;
  bool firstRequest = true;
  std::string repeatingURL;
  std::string request_id;
  std::string msgToSend;
  std::uint8_t tryConnect = 0;
  std::int32_t waitCount = 0;

  float squareSize = 100;
  float squareDistance = 0.9f;
  bool isOnlineWin = false;
  px::ObjRef nextLevelBTN;
  bool SesionFinished = false;

  void awake() override;
  void start() override;
  void onDestroy() override;

  // Level start.
  void MakeLevel(const std::string& type);
  int LoadLevelNumber();
  // False when the level could not be started (no row, a record that does not decode).
  bool LoadDataFromDB();
  px::Routine setWordsFindedBefore();
  void ChangeRandomBackground();
  void ShowMsg(const std::string& message);
  // An effect through the run's sound controller (silent while effects are switched off).
  static void PlaySound(const std::string& type);

  // Decoding into this controller's grids and lists.
  std::optional<int> SeperateRowCol(const std::string& rowcol, const std::string& rowORcol) const;
  // Creates the four grids rows x cols, every position "" (no cell) until the grid text reaches it.
  void MakeGrids(int rowCount, int colCount);
  bool FillArray(const std::string& tbl);
  std::string GetRealCharacters(const std::string& item) const;
  void GetOtherWords(const std::string& otherWord, const std::string& otherWordFinded);
  void ClearNewAnswer();

  // Word checking: 0 nothing, 1 new grid word, 2 new bonus word, 3 bonus word found before.
  int CheckAnswer(const std::string& myAns, bool beforeFinded);
  bool CheckWin() const;
  void words_finded_Add(const std::string& word);
  bool CheckInOtherAnswer(const std::string& myAns);
  bool CheckInOtherAnswer_Finded(const std::string& myAns);
  void UpdateOtherAnswerFinded();

  // Completion and progression.
  void Win();
  px::Routine ShowWin();
  px::Routine ShowLose();
  // Started by the next-level control: gm->startRoutine(gm->NextLevel()).
  px::Routine NextLevel();
  void CalculateLevelNumbers();

  // Hints.
  void ShowRandomCharachter();

  // Board.
  void DrawTable(bool firstTime);
  void SetCellSizePos();
  void SetTblPanelPos();
  px::Routine StartDrawTable(bool firstTime);
  void DestroyTable();

  // Letter wheel. The shuffle control calls RandomCirclePoints() and then
  // gm->startRoutine(gm->LoadBTNinNewPos(false)).
  void DrawBtn();
  void SetBtnPositions();
  void RandomCirclePoints();
  px::Routine LoadBTNinNewPos(bool firstTime);

  // Wallet.
  int getCoins() const;
  void ChangeCoins(int coinValue);
  void LoadCoins();
  px::Routine LoadCoinsColorChange();

  // Payouts.
  void FlyCoin(const CoinFlight& flight);
  px::Routine CalculateCoins();
  px::Routine AddRewardCoins();
  px::Routine AddNewSesionCoins();
  // A granted reward: pays AddRewardCoins out of the reward panel and stores under "RewardTime"
  // the time 6 hours from now, when the next reward can be claimed.
  void EarnReward();

  // Online match (defined in online/).
  void LoadDataFromServer();
  px::Routine ConnectToServer(std::string url);
  void ConnectToServerAgain();
  void CheckRequest();
  void CancelOnlineGame();
  void AcceptRequest(const std::string& type);
  void GoToGame(const std::string& response);
  void ShowWinOnline();
  px::Routine CalculateCoinsOnline();
  px::Routine goBack();
  // The online side of Win(): the poll turns into the win claim.
  void ClaimWinOnline();
  // Board exchange with the opponent: board-state strings and the two mini-boards.
  static std::string getMyTblForServer(const StrGrid& grid);
  void convertOtherTblFromServer(const std::string& text);
  void DrawOtherTable(bool firstTime, const std::string& Othertbl);
  px::Routine StartDrawMyTable(bool firstTime);
  px::Routine StartDrawOtherTable(bool firstTime);
  void DestroyMyTable();
  void DestroyOtherTable();
  void SetRedOtherTable();
  // The online side of DrawTable(): both mini-boards.
  void DrawOnlineTables(bool firstTime);

  LevelRecord levelRecord;
  // Where the level start stopped, for diagnostics and tests ("" when it went through).
  std::string levelStartError;

 private:
  px::RoutineId drawRoutine_;
  // Online match.
  px::Routine SendFirstReport();
  void HandleOnlineReply(const std::string& reply);
  bool matchDecided_ = false;        // a match has one result
  std::string paidRequestId_;        // the invitation whose fee has been taken
  px::RoutineId myDrawRoutine_, otherDrawRoutine_;
};

}  // namespace pellix
