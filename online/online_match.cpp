// The online match against the game server: its start from the game record, the poll, the
// result, the payout and the rematch.
#include "online/online_match.h"

#include "coins/flight.h"
#include "coins/wallet.h"
#include "kit/menu_kit.h"
#include "online/online_utility.h"
#include "online/records.h"
#include "online/two_player_manager.h"
#include "online/ui_connect_to_online.h"
#include "online/wire.h"
#include "platform/engine.h"
#include "platform/log.h"
#include "platform/tween.h"
#include "shell/ui_game.h"
#include "shell/ui_velora.h"

namespace pellix {

px::Registration<OnlineMatch> OnlineMatch::Instance;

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

// Why a reply the game screen would act on must be refused, tested in the order the screen tests
// replies; "" when it can be used.
std::string replyProblem(const std::string& reply) {
  std::string why;
  if (contains(reply, wire::kShowGame)) {
    wire::JsonResponse state;
    return readRecord(reply, state, why) == RecordRead::WrongType ? why : "";
  }
  if (reply == wire::kYouWin || reply == wire::kYouLose) return "";
  if (contains(reply, wire::kGameRequest)) {
    wire::JsonRequestResponse invitation;
    return readRecord(reply, invitation, why) == RecordRead::WrongType ? why : "";
  }
  if (contains(reply, wire::kWaitForRequest)) return "";
  if (contains(reply, wire::kShowAcceptedGame)) return gameRecordProblem(reply);
  return "";
}

// A reply refused is answered as a failed request is.
void refuseUnusable(px::HttpResult& result) {
  if (!result.ok) return;
  const std::string why = replyProblem(result.body);
  if (why.empty()) return;
  px::log::line("Match: reply refused (" + why + "), counted as a failed request");
  result.ok = false;
  result.error = why;
  result.body.clear();
}

}  // namespace

void OnlineMatch::awake() { Instance.offer(this); }

void OnlineMatch::onDestroy() {
  if (Instance.get() == this) Instance.clear();
}

void OnlineMatch::install(GameManager& gm, UIGame& ui) {
  game = &gm;
  px::Ref<OnlineMatch> self(this);
  gm.online.LoadDataFromServer = [self] {
    if (self) self->LoadDataFromServer();
  };
  gm.online.DrawOnlineTables = [self](bool firstTime) {
    if (self) self->DrawOnlineTables(firstTime);
  };
  gm.online.ClaimWinOnline = [self] {
    if (self) self->ClaimWinOnline();
  };
  ui.match.InviteAgain = [self] {
    if (self) self->InviteAgain();
  };
  ui.match.AcceptRequest = [self](const std::string& type) {
    if (self) self->AcceptRequest(type);
  };
  ui.match.CancelOnlineGame = [self] {
    if (self) self->CancelOnlineGame();
  };
}

void OnlineMatch::LoadDataFromServer() {
  GameManager* gm = game.get();
  if (!gm) return;
  const wire::JsonResponse& rec = UIConnectToOnline::onlineLevel;
  if (!gm->StartLevel(levelOf(rec), "Match")) return;

  if (px::Text* t = gm->levelNumberText.get()) t->text = "xxxx";
  userName = px::engine().settings().getString("username", "0");
  TwoPlayerManager* tpm = TwoPlayerManager::Instance.get();
  if (tpm) {
    if (px::Text* t = tpm->otherUserName.get()) t->text = rec.otherUsername;
  }
  const std::optional<std::string> avatar = avatarPicture(rec.otherProfile);
  if (!avatar) {
    gm->levelStartError = "bad avatar \"" + rec.otherProfile + "\"";
    px::log::line("Match start stopped: " + gm->levelStartError);
    return;
  }
  if (tpm) {
    if (px::Image* i = tpm->otherAvatar.get()) i->picture = *avatar;
    if (px::Image* i = tpm->otherAvatarRequest.get()) i->picture = *avatar;
  }
  onlineGameID = rec.gameID;

  gm->DrawTable(true);
  gm->DrawBtn();
  gm->SetBtnPositions();
  startRoutine(SendFirstReport());
}

px::Routine OnlineMatch::SendFirstReport() {
  px::HttpClient* http = px::engine().http();
  if (!http) co_return;
  // Until a running-state reply starts the poll: without it the match would never begin.
  while (firstRequest) {
    GameManager* gm = game.get();
    if (!gm) co_return;
    px::HttpResult result =
        co_await http->get(OnlineUtility::FirstReport(userName, onlineGameID, getMyTblForServer(gm->level.myAnswer)));
    if (!(gm = game.get())) co_return;
    refuseUnusable(result);
    if (result.ok) {
      tryConnect = 0;
      px::setShown(gm->searchText, false);
      HandleOnlineReply(result.body);
      co_return;
    }
    if (tryConnect < 255) ++tryConnect;
    if (tryConnect >= kFailuresBeforeLabel) px::setShown(gm->searchText, true);
    co_await px::WaitSeconds{kFirstReportRetry};
  }
}

void OnlineMatch::ConnectToServerAgain() { startRoutine(ConnectToServer(repeatingURL)); }

px::Routine OnlineMatch::ConnectToServer(std::string url) {
  px::HttpClient* http = px::engine().http();
  if (!http) co_return;
  px::HttpResult result = co_await http->get(url);
  GameManager* gm = game.get();
  if (!gm) co_return;
  refuseUnusable(result);
  if (!result.ok) {
    if (tryConnect < 255) ++tryConnect;
    if (tryConnect >= kFailuresBeforeLabel) px::setShown(gm->searchText, true);
    co_return;
  }
  tryConnect = 0;
  px::setShown(gm->searchText, false);
  HandleOnlineReply(result.body);
}

void OnlineMatch::HandleOnlineReply(const std::string& reply) {
  GameManager* gm = game.get();
  if (!gm) return;
  TwoPlayerManager* tpm = TwoPlayerManager::Instance.get();
  const auto stopPoll = [this] { cancelInvoke(kPollTimer); };
  const auto startPoll = [this](double interval) {
    cancelInvoke(kPollTimer);
    invokeRepeating(kPollTimer, 0.0, interval, [this] { ConnectToServerAgain(); });
  };

  if (contains(reply, wire::kShowGame)) {
    // Running state from a request sent before the result: the match is over.
    if (matchDecided_) return;
    if (!isOnlineWin) {
      repeatingURL = OnlineUtility::Report(userName, onlineGameID, getMyTblForServer(gm->level.myAnswer), msgToSend);
    }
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
    // Paid when the server's word is in; the payout only shows the coins arriving.
    gm->PayIn(kWinCoins);
    stopPoll();
    gm->isPlaying = false;
    gm->winPanelPlaying = true;
    ShowWinOnline();
    CheckRequest();
  } else if (reply == wire::kYouLose) {
    if (matchDecided_) return;
    matchDecided_ = true;
    stopPoll();
    gm->isPlaying = false;
    SetRedOtherTable();
    gm->startRoutine(gm->ShowLose());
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
      if (px::GameObject* b = gm->nextLevelBTN.get()) b->setActive(false);
    }
  } else if (contains(reply, wire::kShowAcceptedGame)) {
    // The fee is taken once the match is made: an acceptance that comes too late costs nothing.
    if (request_id.empty() || request_id != paidRequestId_) {
      UIConnectToOnline::ChangeCoins(UIVelora::OnlineGameCoin);
      paidRequestId_ = request_id;
    }
    GoToGame(reply);
  } else if (contains(reply, wire::kRejected)) {
    menu::fadeTo("Velora");
  } else if (contains(reply, wire::kCanceled)) {
    if (accepting_) {
      accepting_ = false;
      startRoutine(InvitationGone());
    } else {
      // Called off before either side began (no running state came): the fee paid for it comes back.
      if (firstRequest && !leaving_ && !matchDecided_ && !refunded_) {
        refunded_ = true;
        UIConnectToOnline::ChangeCoins(-UIVelora::OnlineGameCoin);
        px::log::line("Match: called off before it began; the fee is given back");
      }
      menu::fadeTo("Velora");
    }
  }
}

void OnlineMatch::ClaimWinOnline() {
  isOnlineWin = true;
  GameManager* gm = game.get();
  repeatingURL = OnlineUtility::ClaimWin(userName, onlineGameID, gm ? getMyTblForServer(gm->level.myAnswer) : "");
}

void OnlineMatch::ShowWinOnline() {
  GameManager* gm = game.get();
  if (!gm) return;
  GameManager::PlaySound("Win");
  if (px::GameObject* p = gm->winPanel.get()) p->setActive(true);
  GameManager::PlaySound("HandShake");
  startRoutine(CalculateCoinsOnline());
  if (px::GameObject* b = gm->nextLevelBTN.get()) b->setLocalScale({0, 0, 0});
}

px::Routine OnlineMatch::CalculateCoinsOnline() {
  px::TweenSystem& tw = px::engine().tweens();
  GameManager* gm = game.get();
  if (!gm) co_return;
  if (px::Text* t = gm->winCoinText.get()) t->text = std::to_string(kWinCoins);
  co_await px::WaitSeconds{1.0};
  double d = 0.2;
  co_await px::WaitSeconds{0.5};
  GameManager::PlaySound("Coin");
  for (int paid = 0; paid < kWinCoins; paid += kWinCoinStep) {
    if (!(gm = game.get())) co_return;
    gm->FlyCoin(coins::payoutFlight(gm->winPanel.get(), d, 0.8, "Bonous", kWinCoinStep));
    d += 0.1;
    co_await px::WaitSeconds{0.1};
  }
  co_await px::WaitSeconds{1.0};
  if (!(gm = game.get())) co_return;
  if (px::GameObject* b = gm->nextLevelBTN.get()) {
    tw.scale(*b, {1, 1, 1}, 0.5);
    tw.rotate(*b, 180, 1.0).setLoops(2, true);
  }
  gm->winPanelPlaying = false;
}

void OnlineMatch::CheckRequest() {
  waitCount = 0;
  repeatingURL = OnlineUtility::ShowRequest(userName);
  cancelInvoke(kPollTimer);
  invokeRepeating(kPollTimer, 0.0, kRematchPoll, [this] { ConnectToServerAgain(); });
}

void OnlineMatch::AcceptRequest(const std::string& type) {
  const bool accept = type != wire::kRejectRequest;
  // The stored balance as it is: a negative one can never pay the fee, which the reply takes.
  if (accept && static_cast<long long>(coins::stored()) + UIVelora::OnlineGameCoin < 0) {
    px::log::line("Invitation: too few coins to accept");
    if (TwoPlayerManager* tpm = TwoPlayerManager::Instance.get()) tpm->ShowNoCoin();
    return;
  }
  accepting_ = accept;
  if (GameManager* gm = game.get()) {
    if (px::Animator* a = gm->winPanelAnimation.get()) a->setBool("goDown", true);
    if (px::GameObject* p = gm->losePanel.get()) {
      if (auto* a = p->getComponent<px::Animator>()) a->setBool("goDown", true);
    }
  }
  repeatingURL = OnlineUtility::AnswerRequest(userName, type, request_id);
  startRoutine(ConnectToServer(repeatingURL));
}

void OnlineMatch::GoToGame(const std::string& response) {
  wire::JsonResponse record;
  if (!wire::parse_record(response, record)) {
    px::log::line("Rematch: the game record does not parse");
    return;
  }
  UIConnectToOnline::onlineLevel = record;
  GameManager::PlaySound("FindWord");
  menu::fadeTo("Online");
}

void OnlineMatch::InviteAgain() {
  px::Settings& s = px::engine().settings();
  s.setInt("ConnectType", 2);
  s.setString("OtherUserName", UIConnectToOnline::onlineLevel.otherUsername);
  s.setString("OtherProfile", UIConnectToOnline::onlineLevel.otherProfile);
  menu::fadeTo("ConnectToOnline");
}

void OnlineMatch::CancelOnlineGame() {
  leaving_ = true;
  cancelInvoke(kPollTimer);
  startRoutine(ConnectToServer(OnlineUtility::CancelGame(userName, onlineGameID)));
  startRoutine(goBack());
}

px::Routine OnlineMatch::InvitationGone() {
  px::log::line("Invitation: the server no longer holds it");
  if (TwoPlayerManager* tpm = TwoPlayerManager::Instance.get()) tpm->ShowNotice(TwoPlayerManager::kInvitationGoneText);
  co_await px::WaitSeconds{TwoPlayerManager::kNoCoinSeconds};
  menu::fadeTo("Velora");
}

px::Routine OnlineMatch::goBack() {
  co_await px::WaitSeconds{3.0};
  menu::fadeTo("Velora");
}

}  // namespace pellix
