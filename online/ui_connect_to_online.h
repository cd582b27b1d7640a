#pragma once
// Match-making: finds an opponent through the game server (a random one, or an invitation of the
// last one), takes the entry fee and opens the online game screen.
#include <cstdint>
#include <optional>
#include <string>

#include "online/wire.h"
#include "platform/engine.h"
#include "platform/widgets.h"

namespace pellix {

class UIConnectToOnline : public px::Component {
 public:
  static px::Registration<UIConnectToOnline> Instance;
  // The game record of the match just found. The game screen reads it after this screen has
  // gone (and writes the record of an accepted rematch), so it is the engine's, not the controller's.
  static wire::JsonResponse& onlineLevel(px::Engine& engine);

  static constexpr const char* kSearchText = "در حال جستجوی حریف ...";
  static constexpr const char* kInviteText = "منتظر باش حریفت تایید کنه ...";
  static constexpr const char* kConnectingText = "در حال اتصال به سرور ...";
  static constexpr const char* kNoAnswerText = "پاسخی از حریفت دریافت نشد ...";
  // A refused request: the account is unknown to the server (it signs up again from the home
  // screen), the server is busy, or it refused the request.
  static constexpr const char* kNotRegisteredText = "حسابت روی سرور پیدا نشد؛ دوباره ثبت‌نام می‌کنیم ...";
  static constexpr const char* kBusyText = "سرور شلوغ است؛ کمی بعد دوباره امتحان کن ...";
  static constexpr const char* kRefusedText = "سرور درخواست را نپذیرفت ...";
  static inline const px::Color kWaitColor = px::Color::bytes(43, 43, 43);
  static inline const px::Color kTroubleColor = px::Color::bytes(183, 31, 31);
  static constexpr double kSearchPoll = 2.0;
  static constexpr double kInvitePoll = 1.5;
  static constexpr double kRetrySeconds = 2.0;
  // The pause after a "too many requests" refusal: 1.5 s, then 3 s, then 6 s while they go on.
  static constexpr double kBusyBackoffSeconds = 1.5;
  static constexpr double kFirstReplyPause = 1.0;
  static constexpr double kGiveUpSeconds = 60.0;
  static constexpr double kLeaveSeconds = 3.5;
  static constexpr int kFailuresTolerated = 10;

  px::ObjRef otherAvatar;
  px::Ref<px::Text> myUserName;
  px::Ref<px::Text> searchText;
  px::Ref<px::Text> noUserError;
  px::Ref<px::Image> myProfile;
  px::Ref<px::Image> otherProfile;
  std::string userName;
  std::int32_t connectType = 1;
  bool firstRequest = true;
  std::uint8_t tryConnect = 0;
  std::string repeatingURL;
  bool LoadingAvatarsStop = false;

  void awake() override;
  void start() override;
  void onDestroy() override;

  void Back_click();
  // One tick of the repeating poll.
  void LoadDataFromServer();
  // Adds to the stored balance as it is: no floor, no coin display to refresh.
  static void ChangeCoins(px::Engine& engine, int coinValue);

  px::Routine ConnectToServer(std::string url);
  px::Routine GoToGame(std::string reply);
  px::Routine LoadingAvatars();
  px::Routine goBack();
  px::Routine goBackAfterOneMinute();
  px::Routine GoBackWithMsg();
  // Leaves with `message` in the error line, telling the server first.
  px::Routine GoBackRefused(std::string message);

 private:
  void startPoll(double interval);
  void stopPoll();
  void setStatus(const std::string& text, px::Color color);
  std::string waitingText() const;
  void home();
  // Tells the server this player no longer waits; its reply changes nothing here.
  px::Routine LeaveQueue();
  std::uint8_t busyInARow_ = 0;  // "too many requests" refusals in a row
  bool leaving_ = false;   // the back button has been used: failures are no longer retried
};


// Builds the match-making screen into the engine's current screen.
UIConnectToOnline& buildConnectToOnlineScreen(px::Engine& engine);

}  // namespace pellix
