#pragma once
// The home screen's controller: the ways into every mode, the settings panel with the music and
// sound switches, the coin counter with its flash, and whether the daily wheel is due.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine.h"
#include "platform/widgets.h"
#include "kit/sound_manager.h"

namespace pellix {

// The picture of an avatar number, or nothing when it is not one (logged when logMiss).
std::optional<std::string> avatarPicture(std::int64_t number, bool logMiss = false);
// The same for a number as text (a decimal integer of 32 bits).
std::optional<std::string> avatarPicture(std::string_view number);

class UIVelora : public px::Component {
 public:
  static px::Registration<UIVelora> Instance;
  // A gift of coins arrived at sign-in in this run of the engine: the wheel is due.
  static bool& haveGift(px::Engine& engine);
  // Avatar pictures by avatar number; other screens read them after the home screen is gone.
  static const std::vector<std::string> avatars;
  // Entry fee of an online game as a change of the balance; match-making charges it after the
  // home screen is gone, so it is the engine's, not the screen's.
  static std::int32_t& OnlineGameCoin(px::Engine& engine);
  static constexpr std::int32_t kOnlineEntry = -100;

  // The account side of the start (sign-in or sign-up, then the update check 1 second later).
  // Until that side is installed the screen only shows the stored name and avatar.
  struct AccountSide {
    std::function<void(UIVelora&)> LoadUserID;
    std::function<void(UIVelora&)> checkUpdateForCoin;
  };
  static AccountSide account;

  static constexpr double kNoCoinSeconds = 4.0;
  static constexpr double kSpinnerDueSeconds = 24.0 * 3600.0;

  // Widgets of the layout.
  px::Ref<px::Animator> settingPanelAnimation;
  bool showSettingPanel = false;
  px::ObjRef musicBTN;
  px::ObjRef SoundBTN;
  px::ObjRef textSizeBTN;
  px::Ref<px::Text> myUserName;
  px::Ref<px::Image> profilePic;
  px::Ref<px::Text> coinText;
  px::Prefab coinTemplate;
  px::ObjRef coinPanel;
  px::ObjRef pellix;
  px::ObjRef spinnerBTN;
  // The daily puzzle's entry: its mark while today's puzzle is not solved, and the streak.
  px::ObjRef dailyMark;
  px::Ref<px::Text> dailyStreakText;
  px::ObjRef noCoin;

  void awake() override;
  void start() override;
  void onDestroy() override;

  // Button handlers.
  void Setting_click();
  void Setting_close();
  void MusicOnOff();
  void SoundeffectsOnOff();
  // The larger-text switch.
  void TextSize_click();
  void Offline_click();
  void TwoPlayer_click();
  void Ligue_click();
  void OtherGames_click();
  void Profile_click();
  void Spinner_click();
  void Daily_click();
  void Back_click();

  void CheckMusicSound();
  void hideNoCoin();
  void CheckSpinner();
  // Today's puzzle solved or not, and the streak as it stands, from the stored streak.
  void CheckDaily();
  // The stored name and avatar, as shown before the account side answers.
  void ShowStoredUser();

  // Wallet.
  int getCoins() const;
  void ChangeCoins(int coinValue);
  void LoadCoins();
  px::Routine LoadCoinsColorChange();

 private:
  SoundSwitches switches() const { return {engine(), musicBTN, SoundBTN}; }
};

}  // namespace pellix
