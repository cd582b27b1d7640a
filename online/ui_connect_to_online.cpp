#include "online/ui_connect_to_online.h"

#include "coins/wallet.h"

#include <algorithm>
#include <limits>

#include "online/online_utility.h"
#include "online/records.h"
#include "online/reply.h"
#include "platform/log.h"
#include "platform/tween.h"
#include "puzzle/level_codec.h"
#include "kit/menu_kit.h"
#include "shell/ui_velora.h"
#include "shell/shell_screens.h"
#include "online/online_screens.h"
#include "online/online_settings.h"
#include "shell/shell_settings.h"

namespace pellix {

px::Registration<UIConnectToOnline> UIConnectToOnline::Instance;
namespace {
struct FoundMatch {
  wire::JsonResponse record;
};
}  // namespace

wire::JsonResponse& UIConnectToOnline::onlineLevel(px::Engine& engine) { return engine.local<FoundMatch>().record; }

namespace {
constexpr const char* kPollTimer = "LoadDataFromServer";
}  // namespace

void UIConnectToOnline::awake() { Instance.offer(this); }

void UIConnectToOnline::onDestroy() {
  Instance.clear(this);
}

void UIConnectToOnline::start() {
  px::Settings& s = engine().settings();
  userName = s.getString(keys::kUsername, "0");
  if (userName == "0") {
    menu::playSound(engine(), "Tap");
    menu::fadeTo(engine(), screens::kHome);
    return;
  }
  if (px::Text* t = myUserName.get()) t->text = userName;
  if (px::Image* img = myProfile.get()) {
    if (auto pic = avatarPicture(s.getInt(keys::kAvatar, 0))) img->picture = *pic;
  }
  connectType = s.getInt(keys::kConnectType, 1);
  if (connectType == 2) {
    startRoutine(ConnectToServer(OnlineUtility::of(engine()).ConnectToFriend(userName, s.getString(keys::kOtherUserName, ""))));
    if (px::Text* t = searchText.get()) t->text = kInviteText;
    if (px::Image* img = otherProfile.get()) {
      if (auto pic = avatarPicture(s.getString(keys::kOtherProfile, ""))) img->picture = *pic;
    }
  } else if (connectType == 1) {
    startRoutine(ConnectToServer(OnlineUtility::of(engine()).FirstRequest(userName)));
    if (px::Text* t = searchText.get()) t->text = kSearchText;
  }
  if (firstRequest && connectType == 1) startRoutine(LoadingAvatars());
  startRoutine(goBackAfterOneMinute());
}

void UIConnectToOnline::ChangeCoins(px::Engine& engine, int coinValue) {
  // The fee is taken whatever the balance, but never past the bottom of the range.
  coins::addToStored(engine.settings(), coinValue);
}

void UIConnectToOnline::LoadDataFromServer() { startRoutine(ConnectToServer(repeatingURL)); }

void UIConnectToOnline::startPoll(double interval) {
  cancelInvoke(kPollTimer);
  invokeRepeating(kPollTimer, 0.0, interval, [this] { LoadDataFromServer(); });
}

void UIConnectToOnline::stopPoll() { cancelInvoke(kPollTimer); }

void UIConnectToOnline::setStatus(const std::string& text, px::Color color) {
  if (px::Text* t = searchText.get()) {
    t->text = text;
    t->color = color;
  }
}

std::string UIConnectToOnline::waitingText() const {
  if (connectType == 2) return kInviteText;
  if (connectType == 1) return kSearchText;
  const px::Text* t = searchText.get();
  return t ? t->text : std::string();
}

void UIConnectToOnline::home() { menu::fadeTo(engine(), screens::kHome); }

px::Routine UIConnectToOnline::ConnectToServer(std::string url) {
  px::HttpClient* http = engine().http();
  if (!http) co_return;
  px::HttpResult result = co_await http->get(url);
  // Too many requests: the server asks for a pause, not for the player to leave. The poll stops, and after a
  // short back-off (longer each time in a row) the same request starts a new series.
  if (!result.ok && !leaving_ && result.status == 429) {
    stopPoll();
    setStatus(kBusyText, kTroubleColor);
    const double pause = kBusyBackoffSeconds * (1 << std::min<int>(busyInARow_, 2));
    if (busyInARow_ < 255) ++busyInARow_;
    co_await px::WaitSeconds{pause};
    if (leaving_) co_return;
    stopPoll();
    firstRequest = true;
    startRoutine(ConnectToServer(url));
    co_return;
  }
  // A refusal is not a network trouble: asking again gets the same answer.
  if (!result.ok && !leaving_ && (result.status == 400 || result.status == 403)) {
    stopPoll();
    leaving_ = true;
    if (result.status == 403) {
      // The server no longer accepts this name from this device: sign up again from home.
      engine().settings().setInt(keys::kUserRegistered, 0);
    }
    startRoutine(GoBackRefused(result.status == 403 ? kNotRegisteredText : kRefusedText));
    co_return;
  }
  if (result.ok) busyInARow_ = 0;
  const Reply reply = classifyReply(result.ok ? result.body : std::string());
  if (result.ok && reply.kind == ReplyKind::RunningState) {
    if (const std::string why = gameRecordProblem(reply.text); !why.empty()) {
      px::log::line("Match-making: game record refused (" + why + "), counted as a failed request");
      result.ok = false;
    }
  }
  if (!result.ok) {
    const int before = tryConnect;
    if (tryConnect < 255) ++tryConnect;
    // Once the player is on the way out, nothing more is retried.
    if (leaving_) co_return;
    if (before >= kFailuresTolerated) {
      px::log::line("Match-making: " + std::to_string(before + 1) + " failures in a row, leaving");
      Back_click();
      co_return;
    }
    setStatus(kConnectingText, kTroubleColor);
    co_await px::WaitSeconds{kRetrySeconds};
    if (leaving_) co_return;
    startRoutine(ConnectToServer(url));
    stopPoll();
    firstRequest = true;
    co_return;
  }
  tryConnect = 0;
  setStatus(waitingText(), kWaitColor);
  if (firstRequest) co_await px::WaitSeconds{kFirstReplyPause};

  switch (reply.kind) {
    case ReplyKind::WaitForConnect:
      if (firstRequest) {
        repeatingURL = OnlineUtility::of(engine()).WaitForConnect(userName);
        startPoll(kSearchPoll);
      }
      break;
    case ReplyKind::Disconnected: home(); break;
    case ReplyKind::CantFindUser: startRoutine(GoBackWithMsg()); break;
    case ReplyKind::NotRegistered:
      // The server lost the account (or never got the sign-up): the home screen signs up again.
      engine().settings().setInt(keys::kUserRegistered, 0);
      stopPoll();
      leaving_ = true;
      startRoutine(GoBackRefused(kNotRegisteredText));
      break;
    case ReplyKind::RunningState:
      startRoutine(GoToGame(reply.text));
      stopPoll();
      break;
    case ReplyKind::WaitForAccept:
      if (firstRequest) {
        repeatingURL =
            OnlineUtility::of(engine()).ConnectToFriend(userName, engine().settings().getString(keys::kOtherUserName, ""));
        startPoll(kInvitePoll);
      }
      break;
    default:
      px::log::line("Match-making: unexpected reply, going home");
      home();
      break;
  }
  firstRequest = false;
}

px::Routine UIConnectToOnline::GoToGame(std::string reply) {
  LoadingAvatarsStop = true;
  wire::JsonResponse record;
  if (!wire::parse_record(reply, record)) {
    px::log::line("Match-making: the game record does not parse");
    co_return;
  }
  onlineLevel(engine()) = record;
  if (px::Text* t = searchText.get()) t->text = record.otherUsername;
  const std::optional<std::string> picture = avatarPicture(record.otherProfile);
  if (!picture) {
    px::log::line("Match-making: the game record has no usable avatar \"" + record.otherProfile + "\"");
    co_return;
  }
  if (px::Image* img = otherProfile.get()) img->picture = *picture;
  menu::playSound(engine(), "FindWord");
  co_await px::WaitSeconds{1.0};
  // The searching animation may have put another avatar there meanwhile.
  if (px::Image* img = otherProfile.get()) img->picture = *picture;
  ChangeCoins(engine(), UIVelora::OnlineGameCoin(engine()));
  co_await px::WaitSeconds{1.0};
  menu::fadeTo(engine(), screens::kMatch);
}

px::Routine UIConnectToOnline::LoadingAvatars() {
  std::size_t i = 0;
  px::TweenSystem& tw = engine().tweens();
  for (;;) {
    px::GameObject* avatar = otherAvatar.get();
    if (!avatar) co_return;
    if (LoadingAvatarsStop) {
      tw.rotateBy(*avatar, 180, 0.1).setEase(px::Ease::InOutBack);
      tw.rotateBy(*avatar, 180, 0.1).setEase(px::Ease::InOutBack).setDelay(0.1);
      co_return;
    }
    const px::Vec3 p = avatar->localPosition();
    tw.moveLocal(*avatar, {0, 6, p.z}, 0.3).setEase(px::Ease::InExpo);
    co_await px::WaitSeconds{0.3};
    avatar = otherAvatar.get();
    if (!avatar) co_return;
    if (auto* img = avatar->getComponent<px::Image>()) {
      if (auto pic = avatarPicture(static_cast<int>(i))) img->picture = *pic;
    }
    ++i;
    tw.moveLocal(*avatar, {0, 3.9f, p.z}, 0.4).setEase(px::Ease::InOutBack);
    co_await px::WaitSeconds{0.8};
    if (i == UIVelora::avatars.size()) i = 0;
  }
}

px::Routine UIConnectToOnline::goBack() {
  co_await px::WaitSeconds{kLeaveSeconds};
  home();
}

px::Routine UIConnectToOnline::goBackAfterOneMinute() {
  co_await px::WaitSeconds{kGiveUpSeconds};
  startRoutine(GoBackWithMsg());
}

px::Routine UIConnectToOnline::LeaveQueue() {
  if (px::HttpClient* http = engine().http()) co_await http->get(OnlineUtility::of(engine()).CancelRequest(userName));
}

px::Routine UIConnectToOnline::GoBackRefused(std::string message) {
  LoadingAvatarsStop = true;
  px::log::line("Match-making: refused, going home");
  if (px::Text* t = noUserError.get()) {
    t->text = message;
    t->gameObject().setActive(true);
  }
  menu::playSound(engine(), "Alert");
  co_await px::WaitSeconds{kLeaveSeconds};
  home();
}

px::Routine UIConnectToOnline::GoBackWithMsg() {
  stopPoll();
  LoadingAvatarsStop = true;
  // Giving up leaves the queue as the back button does, so nobody is paired with a player who left.
  if (!leaving_) {
    leaving_ = true;
    startRoutine(LeaveQueue());
  }
  if (connectType == 2) {
    if (px::Text* t = noUserError.get()) t->text = kNoAnswerText;
  }
  if (px::Text* t = noUserError.get()) t->gameObject().setActive(true);
  menu::playSound(engine(), "Alert");
  co_await px::WaitSeconds{kLeaveSeconds};
  home();
}

void UIConnectToOnline::Back_click() {
  menu::playSound(engine(), "Tap");
  stopPoll();
  leaving_ = true;
  startRoutine(ConnectToServer(OnlineUtility::of(engine()).CancelRequest(userName)));
  startRoutine(goBack());
}

// ---------------------------------------------------------------------------------------------
// Layout: the opponent's place at the top, where the avatars shuffle while searching; the
// player's own card at the bottom; the status line between them.

UIConnectToOnline& buildConnectToOnlineScreen(px::Engine& engine) {
  const px::Color ink = UIConnectToOnline::kWaitColor;
  const px::Color white = px::Color::bytes(255, 255, 255);
  menu::background(engine, "home_bg", px::Color::bytes(250, 236, 205));
  px::GameObject& root = engine.createObject("ConnectToOnline");
  auto& ui = root.addComponent<UIConnectToOnline>();

  menu::image(engine, &root, "Card", {0, 0.6f, 0}, {4.8f, 7.6f}, "panel_tall", px::Color::bytes(255, 248, 232));
  // The opponent: the searching animation moves this object between (0, 6) and its place (0, 3.9).
  px::GameObject& other = menu::image(engine, &root, "otherAvatar", {0, 3.9f, 0}, {1.7f, 1.7f}, "avatar_0",
                                      px::Color::bytes(200, 200, 200));
  other.getComponent<px::Image>()->sortingOrder = 2;
  ui.otherAvatar = &other;
  ui.otherProfile = other.getComponent<px::Image>();

  px::Text& vs = menu::text(engine, &root, "Versus", {0, 1.35f, 0}, {2.0f, 1.2f}, "VS", 90,
                            px::Color::bytes(214, 84, 44));
  vs.bold = true;
  ui.searchText = &menu::text(engine, &root, "searchText", {0, 2.45f, 0}, {4.4f, 0.6f},
                              UIConnectToOnline::kSearchText, 34, ink);
  px::Text& error = menu::text(engine, &root, "noUserError", {0, 0.35f, 0}, {4.4f, 0.6f},
                               "حریفی پیدا نشد ...", 32, UIConnectToOnline::kTroubleColor);
  error.gameObject().setActive(false);
  ui.noUserError = &error;

  px::GameObject& mine = menu::image(engine, &root, "myProfile", {0, -1.3f, 0}, {1.7f, 1.7f}, "avatar_0",
                                     px::Color::bytes(200, 200, 200));
  ui.myProfile = mine.getComponent<px::Image>();
  ui.myUserName = &menu::text(engine, &root, "myUserName", {0, -2.5f, 0}, {4.0f, 0.6f}, "", 38, ink);
  ui.myUserName->bold = true;

  px::GameObject& back = menu::button(engine, &root, "BackButton", {0, -4.1f, 0}, {2.6f, 0.85f}, "button_red",
                                      px::Color::bytes(200, 60, 50), "Back_click", [&ui] { ui.Back_click(); });
  menu::asBack(back);
  menu::text(engine, &back, "Label", {0, 0.04f, 0}, {2.2f, 0.6f}, "انصراف", 38, white).bold = true;
  addSharedLayout(engine);
  return ui;
}

}  // namespace pellix
