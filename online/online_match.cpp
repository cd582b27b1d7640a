// The online side of the game screen controller: the match against the game server, its result,
// the payout and the rematch; and the online buttons of the in-game controls.
#include "online/online_utility.h"
#include "online/two_player_manager.h"
#include "online/ui_connect_to_online.h"
#include "online/wire.h"
#include "platform/engine.h"
#include "platform/log.h"
#include "platform/tween.h"
#include "puzzle/game_manager.h"
#include "shell/menu_kit.h"
#include "shell/ui_game.h"
#include "shell/ui_velora.h"

namespace pellix {

namespace {

constexpr const char* kPollTimer = "ConnectToServerAgain";
constexpr double kMatchPoll = 1.3;
constexpr double kRematchPoll = 1.0;
constexpr double kFirstReportRetry = 2.0;
constexpr int kWaitForRequestLimit = 30;
constexpr int kFailuresBeforeLabel = 3;
constexpr int kWinCoins = 120;
constexpr int kWinCoinStep = 10;

bool contains(const std::string& text, std::string_view word) { return text.find(word) != std::string::npos; }

}  // namespace

void GameManager::LoadDataFromServer() {
  const auto stop = [this](const std::string& why) {
    levelStartError = why;
    px::log::line("Match start stopped: " + why);
  };
  isOnline = true;
  const wire::JsonResponse& rec = UIConnectToOnline::onlineLevel;
  levelRecord = {rec.levelID, rec.rowCol, rec.tbl, rec.characters, rec.otherWords, "", rec.hardnes};
  const std::optional<int> r = SeperateRowCol(rec.rowCol, "Row");
  const std::optional<int> c = SeperateRowCol(rec.rowCol, "Col");
  if (!r || !c) return stop("bad size \"" + rec.rowCol + "\"");
  MakeGrids(*r, *c);
  if (!FillArray(rec.tbl)) return stop("grid text outside " + rec.rowCol);
  GetOtherWords(rec.otherWords, "");
  btnsText = GetRealCharacters(rec.characters);
  const std::optional<int> h = ParseInt(rec.hardnes);
  if (!h) return stop("bad wheel layout \"" + rec.hardnes + "\"");
  levelHardnes = *h;

  if (px::Text* t = levelNumberText.get()) t->text = "xxxx";
  userName = px::engine().settings().getString("username", "0");
  TwoPlayerManager* tpm = TwoPlayerManager::Instance.get();
  if (tpm) {
    if (px::Text* t = tpm->otherUserName.get()) t->text = rec.otherUsername;
  }
  const std::optional<std::string> avatar = avatarPicture(rec.otherProfile);
  if (!avatar) return stop("bad avatar \"" + rec.otherProfile + "\"");
  if (tpm) {
    if (px::Image* i = tpm->otherAvatar.get()) i->picture = *avatar;
    if (px::Image* i = tpm->otherAvatarRequest.get()) i->picture = *avatar;
  }
  onlineGameID = rec.gameID;

  DrawTable(true);
  DrawBtn();
  SetBtnPositions();
  startRoutine(SendFirstReport());
}

px::Routine GameManager::SendFirstReport() {
  px::HttpClient* http = px::engine().http();
  if (!http) co_return;
  // Until a running-state reply starts the poll: without it the match would never begin.
  while (firstRequest) {
    const px::HttpResult result =
        co_await http->get(OnlineUtility::FirstReport(userName, onlineGameID, getMyTblForServer(myAnswer)));
    if (result.ok) {
      tryConnect = 0;
      px::setShown(searchText, false);
      HandleOnlineReply(result.body);
      co_return;
    }
    if (tryConnect < 255) ++tryConnect;
    if (tryConnect >= kFailuresBeforeLabel) px::setShown(searchText, true);
    co_await px::WaitSeconds{kFirstReportRetry};
  }
}

void GameManager::ConnectToServerAgain() { startRoutine(ConnectToServer(repeatingURL)); }

px::Routine GameManager::ConnectToServer(std::string url) {
  px::HttpClient* http = px::engine().http();
  if (!http) co_return;
  const px::HttpResult result = co_await http->get(url);
  if (!result.ok) {
    if (tryConnect < 255) ++tryConnect;
    if (tryConnect >= kFailuresBeforeLabel) px::setShown(searchText, true);
    co_return;
  }
  tryConnect = 0;
  px::setShown(searchText, false);
  HandleOnlineReply(result.body);
}

void GameManager::HandleOnlineReply(const std::string& reply) {
  TwoPlayerManager* tpm = TwoPlayerManager::Instance.get();
  const auto stopPoll = [this] { cancelInvoke(kPollTimer); };
  const auto startPoll = [this](double interval) {
    cancelInvoke(kPollTimer);
    invokeRepeating(kPollTimer, 0.0, interval, [this] { ConnectToServerAgain(); });
  };

  if (contains(reply, wire::kShowGame)) {
    // Running state from a request sent before the result: the match is over.
    if (matchDecided_) return;
    if (!isOnlineWin) repeatingURL = OnlineUtility::Report(userName, onlineGameID, getMyTblForServer(myAnswer), msgToSend);
    msgToSend.clear();
    if (firstRequest) {
      firstRequest = false;
      startPoll(kMatchPoll);
    }
    wire::JsonResponse state;
    if (!wire::parse_record(reply, state)) {
      px::log::line("Match: a running-state reply that does not parse");
      return;
    }
    if (tpm) tpm->ShowOtherMsg(state.otherMsg);
    DrawOtherTable(false, state.otherTbl);
  } else if (reply == wire::kYouWin) {
    if (matchDecided_) return;
    matchDecided_ = true;
    stopPoll();
    isPlaying = false;
    winPanelPlaying = true;
    ShowWinOnline();
    CheckRequest();
  } else if (reply == wire::kYouLose) {
    if (matchDecided_) return;
    matchDecided_ = true;
    stopPoll();
    isPlaying = false;
    SetRedOtherTable();
    startRoutine(ShowLose());
    CheckRequest();
  } else if (contains(reply, wire::kGameRequest)) {
    stopPoll();
    wire::JsonRequestResponse invitation;
    if (!wire::parse_record(reply, invitation)) {
      px::log::line("Match: an invitation that does not parse");
      return;
    }
    request_id = invitation.requestID;
    if (tpm) tpm->ShowRequestPanel(invitation.otherUsername, invitation.otherAvatar);
  } else if (contains(reply, wire::kWaitForRequest)) {
    ++waitCount;
    if (waitCount == kWaitForRequestLimit) {
      stopPoll();
      if (px::GameObject* b = nextLevelBTN.get()) b->setActive(false);
    }
  } else if (contains(reply, wire::kShowAcceptedGame)) {
    GoToGame(reply);
  } else if (contains(reply, wire::kRejected) || contains(reply, wire::kCanceled)) {
    menu::fadeTo("Velora");
  }
}

void GameManager::ClaimWinOnline() {
  repeatingURL = OnlineUtility::ClaimWin(userName, onlineGameID, getMyTblForServer(myAnswer));
}

void GameManager::ShowWinOnline() {
  PlaySound("Win");
  if (px::GameObject* p = winPanel.get()) p->setActive(true);
  PlaySound("HandShake");
  startRoutine(CalculateCoinsOnline());
  if (px::GameObject* b = nextLevelBTN.get()) b->setLocalScale({0, 0, 0});
}

px::Routine GameManager::CalculateCoinsOnline() {
  px::TweenSystem& tw = px::engine().tweens();
  if (px::Text* t = winCoinText.get()) t->text = std::to_string(kWinCoins);
  co_await px::WaitSeconds{1.0};
  double d = 0.2;
  co_await px::WaitSeconds{0.5};
  PlaySound("Coin");
  for (int paid = 0; paid < kWinCoins; paid += kWinCoinStep) {
    CoinFlight f;
    f.parent = winPanel.get();
    f.shrinkDuration = 1.5;
    f.shrinkDelay = d;
    f.spinDelay = d;
    f.targetOffsetX = -0.7f;
    f.flightDuration = 0.8;
    f.flightEase = px::Ease::InExpo;
    f.flightDelay = d;
    f.landingSound = "Bonous";
    f.value = kWinCoinStep;
    FlyCoin(f);
    d += 0.1;
    co_await px::WaitSeconds{0.1};
  }
  co_await px::WaitSeconds{1.0};
  if (px::GameObject* b = nextLevelBTN.get()) {
    tw.scale(*b, {1, 1, 1}, 0.5);
    tw.rotate(*b, 180, 1.0).setLoops(2, true);
  }
  winPanelPlaying = false;
}

void GameManager::CheckRequest() {
  waitCount = 0;
  repeatingURL = OnlineUtility::ShowRequest(userName);
  cancelInvoke(kPollTimer);
  invokeRepeating(kPollTimer, 0.0, kRematchPoll, [this] { ConnectToServerAgain(); });
}

void GameManager::AcceptRequest(const std::string& type) {
  const bool accept = type != wire::kRejectRequest;
  // An invitation is paid once, however often its answer is sent.
  const bool paid = accept && !request_id.empty() && request_id == paidRequestId_;
  if (accept && !paid) {
    const long long balance = px::engine().settings().getInt("myCoin", 0);
    if (balance + UIVelora::OnlineGameCoin < 0) {
      px::log::line("Invitation: too few coins to accept");
      if (TwoPlayerManager* tpm = TwoPlayerManager::Instance.get()) tpm->ShowNoCoin();
      return;
    }
    UIConnectToOnline::ChangeCoins(UIVelora::OnlineGameCoin);
    paidRequestId_ = request_id;
  }
  if (px::Animator* a = winPanelAnimation.get()) a->setBool("goDown", true);
  if (px::GameObject* p = losePanel.get()) {
    if (auto* a = p->getComponent<px::Animator>()) a->setBool("goDown", true);
  }
  repeatingURL = OnlineUtility::AnswerRequest(userName, type, request_id);
  startRoutine(ConnectToServer(repeatingURL));
}

void GameManager::GoToGame(const std::string& response) {
  wire::JsonResponse record;
  if (!wire::parse_record(response, record)) {
    px::log::line("Rematch: the game record does not parse");
    return;
  }
  UIConnectToOnline::onlineLevel = record;
  PlaySound("FindWord");
  menu::fadeTo("Online");
}

void GameManager::CancelOnlineGame() {
  cancelInvoke(kPollTimer);
  startRoutine(ConnectToServer(OnlineUtility::CancelGame(userName, onlineGameID)));
  startRoutine(goBack());
}

px::Routine GameManager::goBack() {
  co_await px::WaitSeconds{3.0};
  menu::fadeTo("Velora");
}

// ---------------------------------------------------------------------------------------------
// The online buttons of the in-game controls. Each plays "Tap" and waits out the win payout.

void UIGame::Online_CloseLevel_click() {
  tap();
  if (GameManager* gm = game(); gm && gm->winPanelPlaying) return;
  loadScene("Velora");
}

void UIGame::Online_Restart_click() {
  tap();
  if (GameManager* gm = game(); gm && gm->winPanelPlaying) return;
  px::Settings& s = px::engine().settings();
  s.setInt("ConnectType", 2);
  s.setString("OtherUserName", UIConnectToOnline::onlineLevel.otherUsername);
  s.setString("OtherProfile", UIConnectToOnline::onlineLevel.otherProfile);
  loadScene("ConnectToOnline");
}

void UIGame::Online_Accept_click() {
  tap();
  GameManager* gm = game();
  if (!gm || gm->winPanelPlaying) return;
  gm->AcceptRequest(std::string(wire::kAcceptRequest));
}

void UIGame::Online_Reject_click() {
  tap();
  GameManager* gm = game();
  if (!gm || gm->winPanelPlaying) return;
  gm->AcceptRequest(std::string(wire::kRejectRequest));
}

void UIGame::Online_Back_click() {
  tap();
  GameManager* gm = game();
  if (!gm || gm->winPanelPlaying) return;
  gm->CancelOnlineGame();
}

}  // namespace pellix
