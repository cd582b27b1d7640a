#include "shell/ui_game.h"

#include <cstdlib>
#include <sstream>
#include <system_error>

#include "coins/reward_timer.h"
#include "game/game_manager.h"
#include "kit/deployment.h"
#include "kit/sound_manager.h"
#include "kit/text_size.h"
#include "kit/transition_page.h"
#include "platform/log.h"
#include "shell/desktop_share.h"
#include "shell/shell_screens.h"
#include "shell/shell_settings.h"

namespace pellix {

px::Registration<UIGame> UIGame::Instance;
namespace {
struct StartedLevels {
  int count = 0;
};
}  // namespace

int& UIGame::LevelCount(px::Engine& engine) { return engine.local<StartedLevels>().count; }
std::filesystem::path UIGame::sharedPicturesFolder;


std::filesystem::path sharedImagePath(const px::Engine& engine) {
  std::filesystem::path base = engine.dataDir;
  if (base.empty()) base = std::filesystem::temp_directory_path() / "pellix";
  return base / "cache" / kSharedImageName;
}

namespace {

// A share sheet joins the text and the link; on the clipboard the link follows the message.
std::string shareText(const std::string& message, const std::string& url) {
  if (message.empty() || message.back() == '\n') return message + url;
  return message + " " + url;
}

std::string seconds(double s) {
  std::ostringstream out;
  out << s;
  return out.str();
}

}  // namespace

void UIGame::awake() { Instance.offer(this); }

void UIGame::start() {
  CheckMusicSound();
  TextSizeSwitch{engine(), textSizeBTN}.Show();
  ShowRateUsPanel();
}

void UIGame::update(float) {
  const GameManager* gm = game();
  const bool show = gm && gm->isPlaying && !gm->isOnline;
  if (px::isShown(levelMapBTN) != show) px::setShown(levelMapBTN, show);
}

void UIGame::onDestroy() {
  Instance.clear(this);
}

void UIGame::tap() { SoundManager::Play(engine(), "Tap"); }

GameManager* UIGame::game() { return GameManager::Instance.get(engine()); }

void UIGame::loadScene(const std::string& name) { TransitionPage::FadeTo(engine(), name); }

void UIGame::Setting_click() {
  tap();
  px::Animator* anim = settingPanelAnimation.get();
  if (showSettingPanel) {
    if (anim) {
      anim->setBool("showSettingPanel", false);
      anim->setBool("closeSettingPanel", true);
    }
    showSettingPanel = false;
  } else {
    if (anim) {
      anim->setBool("closeSettingPanel", false);
      anim->setBool("showSettingPanel", true);
    }
    showSettingPanel = true;
  }
  if (px::GameObject* g = settingBTN.get()) {
    if (auto* b = g->getComponent<px::Button>()) b->isBack = showSettingPanel;
  }
}

void UIGame::MusicOnOff() { SoundSwitches{engine(), musicBTN, SoundBTN}.MusicOnOff(); }

void UIGame::SoundeffectsOnOff() { SoundSwitches{engine(), musicBTN, SoundBTN}.SoundeffectsOnOff(); }

void UIGame::TextSize_click() { TextSizeSwitch{engine(), textSizeBTN}.Toggle(); }

void UIGame::CheckMusicSound() { SoundSwitches{engine(), musicBTN, SoundBTN}.CheckMusicSound(); }

void UIGame::Change_click() {
  tap();
  GameManager* gm = game();
  if (!gm || !gm->isPlaying) return;
  gm->RandomCirclePoints();
  gm->startRoutine(gm->LoadBTNinNewPos(false));
}

void UIGame::Help_click() {
  tap();
  GameManager* gm = game();
  if (!gm || !gm->isPlaying) return;
  if (gm->getCoins() < kHintPrice) {
    // Short of coins: show the way to free ones, and say why.
    openRewardPanel();
    px::setShown(rewardWhy, true);
    return;
  }
  if (!gm->isOnline) {
    gm->ShowRandomCharachter();
    gm->ChangeCoins(-kHintPrice);
    return;
  }
  const int before = onlineHelpCounter;
  --onlineHelpCounter;
  if (before < 1) return;
  gm->ShowRandomCharachter();
  gm->ChangeCoins(-kHintPrice);
  if (px::Text* t = onlineHelpCounterTxt.get()) t->text = std::to_string(onlineHelpCounter);
}

void UIGame::NextLevel_click() {
  tap();
  GameManager* gm = game();
  if (!gm || gm->winPanelPlaying) return;
  gm->startRoutine(gm->NextLevel());
}

void UIGame::CloseLevel_click() {
  tap();
  if (GameManager* gm = game(); gm && gm->winPanelPlaying) return;
  loadScene(screens::kLevelMap);
}

void UIGame::Back_click() {
  tap();
  if (GameManager* gm = game(); gm && gm->winPanelPlaying) return;
  loadScene(screens::kHome);
}

void UIGame::ShareLevel_click() {
  tap();
  if (GameManager* gm = game(); gm && gm->winPanelPlaying) return;
  startRoutine(TakeScreenshotAndShare(kShareInviteText));
}

void UIGame::HelpFromFriends_click() {
  tap();
  startRoutine(TakeScreenshotAndShare(kShareHelpText));
}

px::Routine UIGame::TakeScreenshotAndShare(std::string message) {
  // The frame must be completely drawn before it is captured.
  co_await px::EndOfFrame{};
  px::Engine& eng = this->engine();
  const std::filesystem::path file = sharedImagePath(engine());
  std::string error;
  if (px::Renderer* r = eng.renderer()) {
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    if (ec) error = "cache folder: " + ec.message();
    else if (!r->screenshot(file, &error) && error.empty()) error = "screenshot failed";
  } else {
    error = "nothing is drawn";
  }
  ShareOutcome outcome;
  if (error.empty()) {
    const std::filesystem::path folder =
        sharedPicturesFolder.empty() ? picturesFolder([](const char* name) { return std::getenv(name); })
                                     : sharedPicturesFolder;
    outcome = shareOnDesktop(file, folder, shareText(message, Deployment::current().storeUrl), eng.now(), eng.system());
    error = outcome.error;
  }
  if (!error.empty()) {
    px::log::line("Screenshot not shared: " + error);
    px::log::line("Share result: NotShared, selected app: ");
    ShowNotice(kPictureNotSavedNotice);
    co_return;
  }
  // The desktop has no share sheet: the picture goes to the pictures folder, the message and the
  // link to the clipboard.
  px::log::line("Share result: Shared, selected app: pictures folder and clipboard");
  ShowNotice(std::string(kPictureSavedNotice) + "\n" + outcome.picture.filename().string());
}

void UIGame::ShowNotice(const std::string& text) {
  if (px::Text* t = notice.get()) t->text = text;
  px::setShown(notice, true);
  cancelInvoke("HideNotice");
  invoke("HideNotice", kNoticeSeconds, [this] { HideNotice(); });
}

void UIGame::HideNotice() { px::setShown(notice, false); }

void UIGame::RateUs_click() {
  tap();
  engine().system().openUrl(Deployment::current().storeUrl);
  engine().settings().setInt(keys::kRated, 1);
}

void UIGame::CloseRateUsPanel_click() {
  tap();
  if (px::Animator* a = rateUsPanelAnimation.get()) a->setBool("goDown", true);
  invoke("HideRateUsPanel", kPanelCloseSeconds, [this] { HideRateUsPanel(); });
}

void UIGame::ShowRateUsPanel() {
  if (engine().settings().getInt(keys::kRated, 0) != 0) return;
  // Never over a match, and never over another panel: only offline starts count.
  if (match.CancelOnlineGame) return;
  for (const px::ObjRef* p : {&rewardPanel, &newSesionPanel}) {
    if (px::isShown(*p)) return;
  }
  if (++LevelCount(engine()) != kRateUsOnStart) return;
  if (px::Animator* a = rateUsPanelAnimation.get()) a->setBool("goDown", false);
  px::setShown(rateUsPanel, true);
}

void UIGame::HideRateUsPanel() { px::setShown(rateUsPanel, false); }

bool UIGame::rewardBusy() const { return px::isShown(rewardLoading); }

void UIGame::ShowRewardPanel() {
  tap();
  openRewardPanel();
}

void UIGame::openRewardPanel() {
  // A panel reopened while it was still going down stays open, and a claim left busy is dropped.
  cancelInvoke("HideRewardPanel");
  cancelInvoke("EarnReward");
  if (px::Animator* a = rewardPanelAnimation.get()) a->setBool("goDown", false);
  px::setShown(rewardPanel, true);
  px::setShown(rewardWhy, false);
  px::Engine& eng = this->engine();
  const double left = rewardTimeLeft(eng.settings().getString(keys::kRewardTime, ""), eng.now());
  px::log::line("Timespan:" + seconds(left));
  const bool claimable = rewardClaimable(left);
  px::setShown(rewardBTN, claimable);
  px::setShown(rewardTimer, !claimable);
  px::setShown(rewardLoading, false);
}

void UIGame::PlayAds_click() {
  px::setShown(rewardLoading, true);
  tap();
  // No advertising on this build: the claim is granted after a short wait.
  if (!isInvoking("EarnReward")) invoke("EarnReward", kClaimBusySeconds, [this] { grantReward(); });
}

void UIGame::grantReward() {
  px::setShown(rewardLoading, false);
  px::Engine& eng = this->engine();
  // The button only shows when the reward is due; this keeps a second grant from slipping in.
  if (!rewardClaimable(rewardTimeLeft(eng.settings().getString(keys::kRewardTime, ""), eng.now()))) {
    px::log::line("Reward not due yet");
    return;
  }
  if (GameManager* gm = game()) gm->EarnReward();
}

void UIGame::CloseRewardPanel_click() {
  tap();
  px::setShown(rewardLoading, false);
  cancelInvoke("EarnReward");
  if (px::Animator* a = rewardPanelAnimation.get()) a->setBool("goDown", true);
  invoke("HideRewardPanel", kPanelCloseSeconds, [this] { HideRewardPanel(); });
}

void UIGame::HideRewardPanel() { px::setShown(rewardPanel, false); }

void UIGame::CloseNewSesionPanel_click() {
  tap();
  if (!px::isShown(newSesionPanel)) return;
  px::setShown(newSesionPanel, false);
  // The season panel stood in for the win panel, and closing it is the way on: straight to the
  // next season's first level, which the win has stored already.
  GameManager* gm = game();
  if (!gm || gm->isPlaying || gm->isOnline) return;
  gm->SesionFinished = false;
  gm->startRoutine(gm->NextLevel());
}

void UIGame::Online_CloseLevel_click() {
  tap();
  if (GameManager* gm = game(); gm && gm->winPanelPlaying) return;
  loadScene(screens::kHome);
}

void UIGame::Online_Restart_click() {
  tap();
  if (GameManager* gm = game(); gm && gm->winPanelPlaying) return;
  if (match.InviteAgain) match.InviteAgain();
}

void UIGame::Online_Accept_click() {
  tap();
  GameManager* gm = game();
  if (!gm || gm->winPanelPlaying) return;
  if (match.AcceptRequest) match.AcceptRequest("AcceptRequest");
}

void UIGame::Online_Reject_click() {
  tap();
  GameManager* gm = game();
  if (!gm || gm->winPanelPlaying) return;
  if (match.AcceptRequest) match.AcceptRequest("RejectRequest");
}

void UIGame::Online_Back_click() {
  tap();
  GameManager* gm = game();
  if (!gm || gm->winPanelPlaying) return;
  if (match.CancelOnlineGame) match.CancelOnlineGame();
}

}  // namespace pellix
