#pragma once
// The profile screen "Profile": the player's name and avatar, changed on the server first and
// stored only once it confirms, and the player's statistics.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/engine.h"
#include "platform/widgets.h"

namespace pellix {

class UIProfile : public px::Component {
 public:
  static px::Registration<UIProfile> Instance;
  // Save requests sent in this run of the engine; after five every save is refused.
  static std::uint8_t& ChangeProfileCount(px::Engine& engine);
  static constexpr std::uint8_t kSavesPerRun = 5;
  static constexpr std::size_t kMinNameUnits = 4;
  static constexpr double kReplyPause = 0.2;

  static constexpr const char* kNameTooShort = "نام کاربری باید حداقل 4 کاراکتر باشد !";
  static constexpr const char* kTooManyChanges =
      "دفعات زیادی پروفایل را تغییر دادید . لطفا بعدا دوباره امتحان نمایید";
  static constexpr const char* kChangesApplied = "تغییرات اعمال شد";
  static constexpr const char* kLevelPrefix = "مرحله : ";
  static constexpr const char* kCoinPrefix = "موجودی سکه شما : ";
  static constexpr const char* kWinPrefix = "برد آنلاین : ";
  static constexpr const char* kLosePrefix = "باخت آنلاین : ";
  // Moving the account to another device.
  static constexpr const char* kTransferTitle = "حسابت را به گوشی تازه ببر";
  static constexpr const char* kTransferHint = "این کد را در گوشی تازه بزن؛ یک‌بار مصرف است و تا 24 ساعت کار می‌کند";
  static constexpr const char* kTransferNotYet = "حسابت هنوز ساخته نشده؛ کمی بعد دوباره امتحان کن";
  static constexpr const char* kTransferNotHere = "این حساب دیگر روی این گوشی نیست";
  static constexpr const char* kBringTitle = "حساب را از گوشی دیگر بیاور";
  static constexpr const char* kBringEmpty = "نام کاربری و کد انتقال را بنویس";
  static constexpr const char* kBringWrong = "این کد درست نیست یا دیگر کار نمی‌کند";
  static constexpr const char* kBringTooMany = "چند بار اشتباه شد؛ کمی بعد دوباره امتحان کن";
  static constexpr const char* kBringDone = "حسابت به این گوشی آمد!";
  static constexpr std::size_t kCodeDigits = 9;

  // A message reads as what it is: green when the change went through, red when it was refused.
  static constexpr px::Color kSuccessColour{0.18f, 0.6f, 0.3f, 1};
  static constexpr px::Color kRefusalColour{0.78f, 0.24f, 0.2f, 1};

  px::Ref<px::Image> profilePic;
  px::Ref<px::TextInput> userNameInput;
  px::Ref<px::Text> userNameText;
  px::Ref<px::Text> msg;
  px::Ref<px::Text> offlineLevel;
  px::Ref<px::Text> coin;
  px::Ref<px::Text> onlineWin;
  px::Ref<px::Text> onlineLose;
  px::ObjRef statsPanel;
  px::ObjRef SettingPanel;
  px::ObjRef transferPanel;
  px::Ref<px::Text> transferCode;    // the code made for this device's account, large
  px::Ref<px::Text> transferHint;    // what to do with it, or why there is none
  px::Ref<px::TextInput> bringNameInput;
  px::Ref<px::TextInput> bringCodeInput;
  px::Ref<px::Text> bringMsg;
  int selectedAvatar = 0;

  void awake() override;
  void start() override;

  // Button handlers.
  void Avatar_click(int item);
  void Save_click();
  void inputChange();
  void StatsBtnClick();
  void SettingBtnClick();
  void TransferBtnClick();
  void MakeCode_click();
  void BringAccount_click();
  void bringInputChange();
  void Back_click();

  void LoadUserID();
  px::Routine UpdateUser(std::string userName, std::string newUserName, int avatar);
  px::Routine ProfileShow(std::string userName);
  px::Routine MakeTransferCode(std::string userName);
  px::Routine BringAccount(std::string userName, std::string code);

  // A typed code as it is sent: its digits (Persian and Arabic-Indic ones too) without blanks or dashes;
  // "" when anything else is in it.
  static std::string codeDigits(std::string_view typed);
  // A code as it is shown: three groups of three, read left to right.
  static std::string groupedCode(const std::string& code);

 private:
  void showMsg(bool on);
  // A typed name as it is sent: trimmed, one space at most between words.
  static std::string tidyName(std::string_view typed);
  // A text with Persian and Arabic-Indic digits written as the game writes numbers (0-9).
  static std::string gameDigits(std::string_view text);
  void say(const std::string& text, bool success);
  void showPanel(px::ObjRef& shown);
  void bringSay(const std::string& text, bool success);
};

// Builds the screen into the engine's current screen and returns its controller.
UIProfile& buildProfileScreen(px::Engine& engine);

}  // namespace pellix
