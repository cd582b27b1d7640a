// The online match against the game server: its start from the game record, the poll, the
// result, the payout and the rematch.
#include "online/online_match.h"

#include <optional>

#include "coins/flight.h"
#include "coins/wallet.h"
#include "game/game_manager.h"
#include "kit/menu_kit.h"
#include "online/online_utility.h"
#include "online/records.h"
#include "online/reply.h"
#include "online/two_player_manager.h"
#include "online/ui_connect_to_online.h"
#include "online/wire.h"
#include "platform/engine.h"
#include "platform/log.h"
#include "platform/tween.h"
#include "shell/ui_game.h"
#include "shell/ui_velora.h"
#include "shell/shell_screens.h"
#include "online/online_screens.h"
#include "online/online_settings.h"
#include "shell/shell_settings.h"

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

// Why a reply the game screen would act on must be refused; "" when it can be used.
std::string replyProblem(const Reply& reply) {
  std::string why;
  switch (reply.kind) {
    case ReplyKind::RunningState: {
      wire::JsonResponse state;
      return readRecord(reply.text, state, why) == RecordRead::WrongType ? why : "";
    }
    case ReplyKind::Invitation: {
      wire::JsonRequestResponse invitation;
      return readRecord(reply.text, invitation, why) == RecordRead::WrongType ? why : "";
    }
    case ReplyKind::AcceptedGame: return gameRecordProblem(reply.text);
    default: return "";
  }
}

// The reply of a request that went through, classified; a reply refused is answered as a failed
// request is (nothing, and the result marked failed).
std::optional<Reply> usableReply(px::HttpResult& result) {
  if (!result.ok) return std::nullopt;
  Reply reply = classifyReply(result.body);
  const std::string why = replyProblem(reply);
  if (why.empty()) return reply;
  px::log::line("Match: reply refused (" + why + "), counted as a failed request");
  result.ok = false;
  result.error = why;
  result.body.clear();
  return std::nullopt;
}

}  // namespace

void OnlineMatch::awake() { Instance.offer(this); }

void OnlineMatch::onDestroy() {
  Instance.clear(this);
}

GameSession* OnlineMatch::session() { return game_.get(); }

MatchView* OnlineMatch::view() { return game_.get(); }

void OnlineMatch::install(GameManager& gm, UIGame& ui) {
  game_ = &gm;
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
    if (self) self->AskToLeave();
  };
}

void OnlineMatch::LoadDataFromServer() {
  GameSession* played = session();
  MatchView* screen = view();
  if (!played || !screen) return;
  // The level and what went wrong starting it are the session's; the rest here is the view.
  GameSession& session = *played;
  const wire::JsonResponse& rec = UIConnectToOnline::onlineLevel(engine());
  if (!session.StartLevel(levelOf(rec), "Match")) return;

  // The match's level in the header, as offline; a record without a number leaves it empty.
  {
    const bool number = !rec.levelID.empty() && rec.levelID.size() <= 5 &&
                        rec.levelID.find_first_not_of("0123456789") == std::string::npos;
    screen->ShowLevelCaption(number ? "مرحله " + rec.levelID : "");
  }
  lastStateAt_ = engine().time();
  userName = engine().settings().getString(keys::kUsername, "0");
  TwoPlayerManager* tpm = TwoPlayerManager::Instance.get(engine());
  if (tpm) {
    if (px::Text* t = tpm->otherUserName.get()) t->text = rec.otherUsername;
  }
  const std::optional<std::string> avatar = avatarPicture(rec.otherProfile);
  if (!avatar) {
    session.levelStartError = "bad avatar \"" + rec.otherProfile + "\"";
    px::log::line("Match start stopped: " + session.levelStartError);
    return;
  }
  if (tpm) {
    if (px::Image* i = tpm->otherAvatar.get()) i->picture = *avatar;
    if (px::Image* i = tpm->otherAvatarRequest.get()) i->picture = *avatar;
  }
  onlineGameID = rec.gameID;

  screen->DrawLevel();
  startRoutine(SendFirstReport());
}

px::Routine OnlineMatch::SendFirstReport() {
  px::HttpClient* http = engine().http();
  if (!http) co_return;
  // Until a running-state reply starts the poll: without it the match would never begin.
  while (firstRequest) {
    GameSession* played = session();
    if (!played) co_return;
    px::HttpResult result =
        co_await http->get(OnlineUtility::of(engine()).FirstReport(userName, onlineGameID, getMyTblForServer(played->level.myAnswer)));
    MatchView* screen = view();
    if (!screen) co_return;
    if (const std::optional<Reply> reply = usableReply(result)) {
      tryConnect = 0;
      screen->ShowSearching(false);
      HandleOnlineReply(*reply);
      co_return;
    }
    if (tryConnect < 255) ++tryConnect;
    if (tryConnect >= kFailuresBeforeLabel) screen->ShowSearching(true);
    co_await px::WaitSeconds{kFirstReportRetry};
  }
}

void OnlineMatch::ConnectToServerAgain() { startRoutine(ConnectToServer(repeatingURL)); }

px::Routine OnlineMatch::ConnectToServer(std::string url) {
  px::HttpClient* http = engine().http();
  if (!http) co_return;
  px::HttpResult result = co_await http->get(url);
  MatchView* screen = view();
  if (!screen) co_return;
  const std::optional<Reply> reply = usableReply(result);
  if (!reply) {
    if (tryConnect < 255) ++tryConnect;
    if (tryConnect >= kFailuresBeforeLabel) screen->ShowSearching(true);
    co_return;
  }
  tryConnect = 0;
  screen->ShowSearching(false);
  HandleOnlineReply(*reply);
}

void OnlineMatch::HandleOnlineReply(const Reply& reply) {
  GameSession* played = session();
  MatchView* screen = view();
  if (!played || !screen) return;
  TwoPlayerManager* tpm = TwoPlayerManager::Instance.get(engine());
  const auto stopPoll = [this] { cancelInvoke(kPollTimer); };
  const auto startPoll = [this](double interval) {
    cancelInvoke(kPollTimer);
    invokeRepeating(kPollTimer, 0.0, interval, [this] { ConnectToServerAgain(); });
  };

  switch (reply.kind) {
    case ReplyKind::RunningState: {
      // Running state from a request sent before the result: the match is over.
      if (matchDecided_) return;
      lastStateAt_ = engine().time();
      if (!isOnlineWin) {
        repeatingURL = OnlineUtility::of(engine()).Report(userName, onlineGameID, getMyTblForServer(played->level.myAnswer), msgToSend);
      }
      msgToSend.clear();
      if (firstRequest) {
        firstRequest = false;
        startPoll(kMatchPoll);
      }
      wire::JsonResponse state;
      if (!wire::parse_record(reply.text, state)) {
        px::log::line("Match: a running-state reply that does not parse");
        return;
      }
      if (tpm) tpm->ShowOtherMsg(state.otherMsg);
      DrawOtherTable(false, state.otherTbl);
      break;
    }
    case ReplyKind::YouWin:
      if (matchDecided_) return;
      matchDecided_ = true;
      // Paid when the server's word is in; the payout only shows the coins arriving.
      screen->PayIn(kWinCoins);
      stopPoll();
      px::setShown(leavePanel, false);
      // A win this side did not claim: the other side left, or went quiet past the server's limit.
      if (px::Text* t = winNote.get()) {
        t->text = kOpponentLeftText;
        t->gameObject().setActive(!isOnlineWin);
      }
      played->isPlaying = false;
      screen->SetPayoutShowing(true);
      ShowWinOnline();
      CheckRequest();
      break;
    case ReplyKind::YouLose:
      if (matchDecided_) return;
      matchDecided_ = true;
      stopPoll();
      px::setShown(leavePanel, false);
      if (px::Text* t = loseNote.get()) {
        const bool silent = engine().time() - lastStateAt_ >= kSilentSeconds || tryConnect >= kFailuresBeforeLabel;
        t->text = silent ? kSilentText : kOpponentFinishedText;
      }
      played->isPlaying = false;
      SetRedOtherTable();
      screen->ShowLosePanel();
      CheckRequest();
      break;
    case ReplyKind::Invitation: {
      // The poll goes on while the invitation waits for an answer: the server holds an invitation
      // only while its player is still asking, so the inviter waits as long as the panel is up.
      wire::JsonRequestResponse invitation;
      if (!wire::parse_record(reply.text, invitation)) {
        px::log::line("Match: an invitation that does not parse");
        return;
      }
      const bool panelUp = tpm && px::isShown(tpm->requestPanel);
      waitsWhileAsked_ = 0;
      if (panelUp && invitation.requestID == request_id) return;
      request_id = invitation.requestID;
      stopRoutine(hideRequest_);
      if (tpm) tpm->ShowRequestPanel(invitation.otherUsername, invitation.otherAvatar);
      break;
    }
    case ReplyKind::WaitForRequest: {
      // An invitation on screen that the server no longer has: the inviter gave up. Two in a row,
      // since the reply to a poll sent before the invitation can come after it.
      const bool asked = tpm && px::isShown(tpm->requestPanel) && !accepting_;
      waitsWhileAsked_ = asked ? waitsWhileAsked_ + 1 : 0;
      if (asked && waitsWhileAsked_ >= 2 && !engine().scheduler().running(hideRequest_)) {
        px::log::line("Invitation: withdrawn by the inviter");
        tpm->ShowNotice(TwoPlayerManager::kInvitationGoneText);
        hideRequest_ = startRoutine(HideRequestPanelLater());
      }
      ++waitCount;
      // The rematch button stays: the player can still invite the other side.
      if (waitCount == kWaitForRequestLimit) stopPoll();
      break;
    }
    case ReplyKind::AcceptedGame:
      // The fee is taken once the match is made: an acceptance that comes too late costs nothing.
      if (request_id.empty() || request_id != paidRequestId_) {
        UIConnectToOnline::ChangeCoins(engine(), UIVelora::OnlineGameCoin(engine()));
        paidRequestId_ = request_id;
      }
      GoToGame(reply.text);
      break;
    case ReplyKind::Rejected: menu::fadeTo(engine(), screens::kHome); break;
    case ReplyKind::Canceled:
      if (accepting_) {
        accepting_ = false;
        startRoutine(InvitationGone());
      } else {
        // Called off before either side began (no running state came): the fee paid for it comes back.
        if (firstRequest && !leaving_ && !matchDecided_ && !refunded_) {
          refunded_ = true;
          UIConnectToOnline::ChangeCoins(engine(), -UIVelora::OnlineGameCoin(engine()));
          px::log::line("Match: called off before it began; the fee is given back");
        }
        menu::fadeTo(engine(), screens::kHome);
      }
      break;
    default: break;
  }
}

void OnlineMatch::ClaimWinOnline() {
  isOnlineWin = true;
  const GameSession* played = session();
  repeatingURL = OnlineUtility::of(engine()).ClaimWin(userName, onlineGameID, played ? getMyTblForServer(played->level.myAnswer) : "");
}

void OnlineMatch::ShowWinOnline() {
  MatchView* screen = view();
  if (!screen) return;
  SoundManager::Play(engine(), "Win");
  screen->ShowWinPanel(kWinCoins);
  SoundManager::Play(engine(), "HandShake");
  startRoutine(CalculateCoinsOnline());
}

px::Routine OnlineMatch::CalculateCoinsOnline() {
  if (!view()) co_return;
  co_await px::WaitSeconds{1.0};
  double d = 0.2;
  co_await px::WaitSeconds{0.5};
  SoundManager::Play(engine(), "Coin");
  for (int paid = 0; paid < kWinCoins; paid += kWinCoinStep) {
    MatchView* screen = view();
    if (!screen) co_return;
    screen->FlyWinCoin(d, kWinCoinStep);
    d += 0.1;
    co_await px::WaitSeconds{0.1};
  }
  co_await px::WaitSeconds{1.0};
  MatchView* screen = view();
  if (!screen) co_return;
  screen->ShowNextLevelControl();
  screen->SetPayoutShowing(false);
}

void OnlineMatch::CheckRequest() {
  waitCount = 0;
  repeatingURL = OnlineUtility::of(engine()).ShowRequest(userName);
  cancelInvoke(kPollTimer);
  invokeRepeating(kPollTimer, 0.0, kRematchPoll, [this] { ConnectToServerAgain(); });
}

px::Routine OnlineMatch::HideRequestPanelLater() {
  co_await px::WaitSeconds{TwoPlayerManager::kNoCoinSeconds};
  TwoPlayerManager* tpm = TwoPlayerManager::Instance.get(engine());
  if (tpm && !accepting_) px::setShown(tpm->requestPanel, false);
}

void OnlineMatch::AcceptRequest(const std::string& type) {
  const bool accept = type != wire::kRejectRequest;
  // The fee itself is taken by the reply that starts the match.
  if (accept && !coins::canPay(engine().settings(), UIVelora::OnlineGameCoin(engine()))) {
    px::log::line("Invitation: too few coins to accept");
    if (TwoPlayerManager* tpm = TwoPlayerManager::Instance.get(engine())) tpm->ShowNoCoin();
    return;
  }
  accepting_ = accept;
  // The answer is sent once, alone: the rematch poll that kept the invitation alive stops here.
  cancelInvoke(kPollTimer);
  if (MatchView* screen = view()) screen->LowerResultPanels();
  repeatingURL = OnlineUtility::of(engine()).AnswerRequest(userName, type, request_id);
  startRoutine(ConnectToServer(repeatingURL));
}

void OnlineMatch::GoToGame(const std::string& response) {
  wire::JsonResponse record;
  if (!wire::parse_record(response, record)) {
    px::log::line("Rematch: the game record does not parse");
    return;
  }
  UIConnectToOnline::onlineLevel(engine()) = record;
  SoundManager::Play(engine(), "FindWord");
  menu::fadeTo(engine(), screens::kMatch);
}

void OnlineMatch::InviteAgain() {
  px::Settings& s = engine().settings();
  s.setInt(keys::kConnectType, 2);
  s.setString(keys::kOtherUserName, UIConnectToOnline::onlineLevel(engine()).otherUsername);
  s.setString(keys::kOtherProfile, UIConnectToOnline::onlineLevel(engine()).otherProfile);
  menu::fadeTo(engine(), screens::kMatchMaking);
}

void OnlineMatch::AskToLeave() {
  const GameSession* played = session();
  if (played && played->isPlaying && leavePanel) {
    px::setShown(leavePanel, true);
    return;
  }
  CancelOnlineGame();
}

void OnlineMatch::Online_Leave_click() {
  SoundManager::Play(engine(), "Tap");
  px::setShown(leavePanel, false);
  CancelOnlineGame();
}

void OnlineMatch::Online_Stay_click() {
  SoundManager::Play(engine(), "Tap");
  px::setShown(leavePanel, false);
}

void OnlineMatch::CancelOnlineGame() {
  leaving_ = true;
  cancelInvoke(kPollTimer);
  startRoutine(ConnectToServer(OnlineUtility::of(engine()).CancelGame(userName, onlineGameID)));
  startRoutine(goBack());
}

px::Routine OnlineMatch::InvitationGone() {
  px::log::line("Invitation: the server no longer holds it");
  if (TwoPlayerManager* tpm = TwoPlayerManager::Instance.get(engine())) tpm->ShowNotice(TwoPlayerManager::kInvitationGoneText);
  co_await px::WaitSeconds{TwoPlayerManager::kNoCoinSeconds};
  menu::fadeTo(engine(), screens::kHome);
}

px::Routine OnlineMatch::goBack() {
  co_await px::WaitSeconds{3.0};
  menu::fadeTo(engine(), screens::kHome);
}

}  // namespace pellix
