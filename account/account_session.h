#pragma once
// The sign-in side of the home screen: the invented user name, sign-up until the server confirms
// it, login on every later visit with its gifts and update offer, and the coins promised for
// updating. It lives on the home screen beside `UIVelora`, whose widgets it fills.
#include <cstdint>
#include <string>

#include "online/online_utility.h"
#include "online/wire.h"
#include "platform/engine.h"
#include "platform/widgets.h"
#include "shell/ui_velora.h"

namespace pellix {

class AccountSession : public px::Component {
 public:
  static px::Registration<AccountSession> Instance;
  // The update panel has been shown in this run of the engine.
  static bool& lastLogin(px::Engine& engine);
  // This build's version; a newer build is tested by raising it.
  static int versionCode;
  static constexpr int market = OnlineUtility::kMarket;   // 3

  static constexpr double kUpdateNotifPause = 0.5;
  static constexpr double kHidePanelDelay = 0.75;
  static constexpr const char* kNameLetters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  // The sign-up was refused for the name: the profile screen lets the player choose another.
  static constexpr const char* kNameTakenText = "این نام را کس دیگری گرفته است؛ برای نام تازه اینجا را بزن";
  static constexpr const char* kNameInvalidText = "این نام پذیرفته نشد؛ برای نام تازه اینجا را بزن";
  // The account went to another device with its transfer code: this one goes on under a new account.
  static constexpr const char* kMovedText = "حسابت به گوشی دیگری رفت؛ اینجا با حساب تازه ادامه بده";

  px::Ref<UIVelora> home;
  px::ObjRef updatePannel;
  px::ObjRef closeUpdateBTN;
  px::Ref<px::Text> updateMSG;
  px::Ref<px::Text> updateCoin;
  px::Ref<px::Animator> updatePanelAnimation;
  // A notice under the top bar when the sign-up was refused for the name; it opens the profile.
  px::ObjRef accountNotice;
  px::Ref<px::Text> accountNoticeText;
  // A short notice naming the gift whose coins just arrived.
  px::ObjRef giftNotice;
  px::Ref<px::Text> giftNoticeText;
  static constexpr double kGiftNoticeSeconds = 3.5;
  enum class Gift { SignUp, Daily, Update };
  static std::string giftText(Gift kind, std::int64_t coins);

  void awake() override;

  void LoadUserID();
  std::string GetDeviceID();
  px::Routine RegisterUser(std::string userName, std::string deviceID);
  px::Routine Login(std::string userName, std::string deviceID);
  void AddGiftCoin(std::int64_t gift_coin, Gift kind = Gift::Daily);
  void CheckUpdateResult(const wire::JsonLoginResponse& jr);
  void checkUpdateForCoin();

  // Update panel.
  void CloseUpdatePanel_click();
  void Update_click();
  void HideUpdatePanel();
  void AccountNotice_click();

 private:
  void showCoins();
  void announceGift(Gift kind, std::int64_t coins);
};

// Builds the session with its update panel (hidden) into the current screen, for that home screen.
AccountSession& buildAccountSession(px::Engine& engine, UIVelora& home);

// Hooks the sign-in side into every home screen's start (its steps 2 and 4).
void installAccountSide();

}  // namespace pellix
