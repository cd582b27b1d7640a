#pragma once
// The leaderboard screen "leaderboard": the server's ranking for today, yesterday or all time,
// with the viewer's own row tinted and the viewer's score above the list.
#include <cstdint>
#include <string>

#include "platform/engine.h"
#include "platform/widgets.h"

namespace pellix {

class UILeaderBoard : public px::Component {
 public:
  static px::Registration<UILeaderBoard> Instance;
  static constexpr double kReplyPause = 0.2;
  static constexpr float kListStartY = -7000.f;
  static constexpr const char* kError = "خطایی پیش آمده است !";
  // The viewer's own row: red 95, green 218, blue 216, alpha 143.
  static constexpr px::Color kOwnRowTint{0.37254903f, 0.85490197f, 0.84705883f, 0.56078434f};

  int selectedAvatar = 0;
  px::Ref<px::Image> profilePic;
  px::Ref<px::Text> userNameText;
  px::Ref<px::Text> myScore;
  px::Ref<px::Text> msg;
  px::ObjRef scrolContent;
  px::Prefab item, item1, item2, item3;
  px::ObjRef contentScrol;
  std::string userName;
  // The period tabs (today, yesterday, all time); the one on show looks pressed in.
  px::ObjRef todayTab, yesterdayTab, totalTab;
  std::string selectedType;
  // The one line of a board without rows.
  px::Ref<px::Text> emptyText;
  static constexpr const char* kEmptyToday = "امروز هنوز کسی برنده نشده است";
  static constexpr const char* kEmptyYesterday = "دیروز کسی برنده نشد";
  static constexpr const char* kEmptyTotal = "هنوز کسی برنده نشده است";
  static constexpr const char* kTabPicture = "button_blue";
  static constexpr const char* kSelectedTabPicture = "button_orange";

  void awake() override;
  void start() override;

  // Button handlers.
  void TodayBtnClick();
  void YesterdayBtnClick();
  void TotalBtnClick();
  void Back_click();

  void LoadUserID();
  px::Routine LoadLeaderBoard(std::string type, std::string userName);
  void ShowBoard(const std::string& board);

 private:
  void clearRows();
  void selectTab(const std::string& type);
  // Each request is numbered; only the latest one's reply is laid out, so quick tab presses
  // never show two periods in one list.
  std::uint64_t latestRequest_ = 0;
};

// Builds the screen into the engine's current screen and returns its controller.
UILeaderBoard& buildLeaderBoardScreen(px::Engine& engine);

}  // namespace pellix
