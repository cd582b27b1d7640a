#pragma once
// The online side of the game screen: the match against the game server, its result, the
// payout and the rematch, and the two mini-boards (own progress, the opponent's mirror). It sits
// beside the game screen's controller on the screen "Online" and installs itself into that
// controller's and the controls' online seams.
#include <cstdint>
#include <string>

#include "game/game_session.h"
#include "game/match_view.h"
#include "online/reply.h"
#include "platform/engine.h"
#include "platform/widgets.h"

namespace pellix {

class GameManager;
class UIGame;

class OnlineMatch : public px::Component {
 public:
  static px::Registration<OnlineMatch> Instance;

  // The game screen it plays on: its session (the level and what the rules decided) and the
  // part of its view a match may ask for; null once the screen is gone.
  GameSession* session();
  MatchView* view();

  // The two mini-boards, the match's own: own progress and the opponent's mirror, each from its
  // start square, drawn with the mini-cell templates.
  px::ObjRef myTblPanel, otherTblPanel;
  px::ObjRef myStartSquare, otherStartSquare;
  px::Prefab cellTemplateYellow, cellTemplateGreen, cellTemplateRed;

  // The match.
  std::string onlineGameID;
  std::string userName;
  bool firstRequest = true;
  std::string repeatingURL;
  std::string request_id;
  // The outgoing chat text or emoji code that the next poll carries; empty when nothing waits.
  std::string msgToSend;
  std::uint8_t tryConnect = 0;
  std::int32_t waitCount = 0;
  bool isOnlineWin = false;

  // Words for the player on the result panels, and the question before leaving a match in play.
  px::Ref<px::Text> winNote;
  px::Ref<px::Text> loseNote;
  px::ObjRef leavePanel;
  static constexpr const char* kOpponentLeftText = "حریفت از بازی رفت یا دیگر جواب نداد؛ برد با توست!";
  static constexpr const char* kOpponentFinishedText = "حریفت زودتر تمومش کرد !";
  static constexpr const char* kSilentText = "چند ثانیه از تو خبری نرسید؛ برد به حریفت رسید.";
  static constexpr const char* kLeaveQuestion = "از بازی بیرون می‌روی؟ ورودی بازی برنمی‌گردد.";
  // Without a running-state reply for this long, a loss was the server's silence rule at work.
  static constexpr double kSilentSeconds = 10.0;

  void awake() override;
  void onDestroy() override;

  // Wires this match into the game screen's controller and its controls.
  void install(GameManager& gm, UIGame& ui);

  void LoadDataFromServer();
  px::Routine ConnectToServer(std::string url);
  void ConnectToServerAgain();
  void CheckRequest();
  void CancelOnlineGame();
  // The back button: a match still in play asks first; a decided one is left at once.
  void AskToLeave();
  void Online_Leave_click();
  void Online_Stay_click();
  void AcceptRequest(const std::string& type);
  void GoToGame(const std::string& response);
  void ShowWinOnline();
  px::Routine CalculateCoinsOnline();
  px::Routine goBack();
  // An accepted invitation that the server no longer holds: a short notice, then home.
  px::Routine InvitationGone();
  // The online side of the win: the poll turns into the win claim.
  void ClaimWinOnline();
  // Invites this match's opponent to a new match through match-making.
  void InviteAgain();

  // Board exchange: board-state strings and the two mini-boards.
  static std::string getMyTblForServer(const StrGrid& grid);
  void convertOtherTblFromServer(const std::string& text);
  void DrawOnlineTables(bool firstTime);
  void DrawOtherTable(bool firstTime, const std::string& Othertbl);
  px::Routine StartDrawMyTable(bool firstTime);
  px::Routine StartDrawOtherTable(bool firstTime);
  void DestroyMyTable();
  void DestroyOtherTable();
  void SetRedOtherTable();

 private:
  px::Ref<GameManager> game_;
  px::Routine SendFirstReport();
  void HandleOnlineReply(const Reply& reply);
  px::Routine HideRequestPanelLater();
  bool matchDecided_ = false;        // a match has one result
  std::string paidRequestId_;        // the invitation whose fee has been taken
  bool accepting_ = false;           // an acceptance is waiting for its answer
  bool leaving_ = false;             // this side left: a "Canceled" is its own doing
  bool refunded_ = false;
  int waitsWhileAsked_ = 0;           // "WaitForRequest" replies in a row while an invitation shows
  px::RoutineId hideRequest_;        // the withdrawn invitation's panel on its way out
  double lastStateAt_ = 0;           // game time of the last running-state reply (or the start)
  px::RoutineId myDrawRoutine_, otherDrawRoutine_;
};

}  // namespace pellix
