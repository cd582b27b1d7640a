#pragma once
// The game screen's own controls beside the puzzle: the settings panel with the music and sound
// switches, shuffle, hint, next level, the ways back, screenshot sharing, the rate-us panel, the
// reward panel and the new-season panel's close button. Every handler starts with "Tap".
#include <filesystem>
#include <functional>
#include <string>

#include "platform/engine.h"
#include "platform/widgets.h"

namespace pellix {

class GameManager;

// The texts that go with a shared screenshot.
inline constexpr const char* kShareInviteText = "تو هم بیا از بازی Pellix لذت ببر !! \n";
inline constexpr const char* kShareHelpText = "تو این مرحله گیر کردم ! \n میتونی کمکم کنی؟ \n لینک دانلود بازی :";
inline constexpr const char* kShareSubject = "Pellix";
inline constexpr const char* kSharedImageName = "shared img.png";


// Where the shared screenshot is written: the "cache" folder of the data folder.
std::filesystem::path sharedImagePath(const px::Engine& engine);
// The notices of a share: the picture kept (with its file name on the next line), or not.
inline constexpr const char* kPictureSavedNotice = "تصویر ذخیره شد";
inline constexpr const char* kPictureNotSavedNotice = "تصویر ذخیره نشد!";

class UIGame : public px::Component {
 public:
  static px::Registration<UIGame> Instance;
  // Game screens started in this run of the engine while the app was not rated yet.
  static int& LevelCount(px::Engine& engine);

  static constexpr int kHintPrice = 100;
  static constexpr int kRateUsOnStart = 4;
  static constexpr double kPanelCloseSeconds = 1.0;
  static constexpr double kClaimBusySeconds = 1.0;
  static constexpr double kNoticeSeconds = 3.0;
  // Where shared pictures are kept; empty: the player's pictures folder (tests set their own).
  static std::filesystem::path sharedPicturesFolder;

  px::Ref<px::Animator> settingPanelAnimation;
  bool showSettingPanel = false;
  px::ObjRef musicBTN, SoundBTN;
  px::ObjRef textSizeBTN;
  // The reward panel's line that says a hint found too few coins.
  px::Ref<px::Text> rewardWhy;
  static constexpr const char* kHintShortText = "راهنما 100 سکه می‌خواهد؛ سکه کافی نداری!";
  // The settings button: while its panel is open it is the way back (Escape closes the panel).
  px::ObjRef settingBTN;
  int onlineHelpCounter = 3;
  px::Ref<px::Text> onlineHelpCounterTxt;
  px::ObjRef rateUsPanel;
  px::Ref<px::Animator> rateUsPanelAnimation;

  px::ObjRef rewardPanel;
  px::Ref<px::Animator> rewardPanelAnimation;
  px::ObjRef rewardBTN;
  px::ObjRef rewardLoading;
  px::Ref<px::Text> rewardTimer;
  px::ObjRef newSesionPanel;
  // On the top bar while an offline level is in play.
  px::ObjRef levelMapBTN;
  // A short notice over everything: where a shared picture went.
  px::Ref<px::Text> notice;

  // What the online buttons do in a match, installed by the online screen.
  struct MatchSide {
    std::function<void()> InviteAgain;
    std::function<void(const std::string& type)> AcceptRequest;
    std::function<void()> CancelOnlineGame;
  };
  MatchSide match;

  void awake() override;
  void start() override;
  void update(float dt) override;
  void onDestroy() override;

  // Button handlers.
  void Setting_click();
  void MusicOnOff();
  void SoundeffectsOnOff();
  // The larger-text switch.
  void TextSize_click();
  void Change_click();
  void Help_click();
  void NextLevel_click();
  void CloseLevel_click();
  void Back_click();
  void ShareLevel_click();
  void HelpFromFriends_click();
  void RateUs_click();
  void CloseRateUsPanel_click();
  void ShowRewardPanel();
  void PlayAds_click();
  void CloseRewardPanel_click();
  void CloseNewSesionPanel_click();
  // The online match's buttons.
  void Online_CloseLevel_click();
  void Online_Restart_click();
  void Online_Accept_click();
  void Online_Reject_click();
  void Online_Back_click();

  void CheckMusicSound();
  void ShowRateUsPanel();
  void HideRateUsPanel();
  void HideRewardPanel();
  void ShowNotice(const std::string& text);
  void HideNotice();
  px::Routine TakeScreenshotAndShare(std::string message);

  bool rewardBusy() const;

 private:
  void tap();
  GameManager* game();
  // Opens the reward panel in the state the clock gives; the callers play their own "Tap".
  void openRewardPanel();
  void grantReward();
  void loadScene(const std::string& name);
};

}  // namespace pellix
