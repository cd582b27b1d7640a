#include "shell/ui_velora.h"

#include "coins/counter.h"
#include "coins/wallet.h"

#include <algorithm>

#include "board/palette.h"
#include "platform/log.h"
#include "game/game_screen.h"
#include "puzzle/daily.h"
#include "puzzle/level_codec.h"
#include "kit/deployment.h"
#include "kit/menu_kit.h"
#include "shell/shell_screens.h"
#include "kit/text_size.h"
#include "shell/shell_settings.h"

namespace pellix {

px::Registration<UIVelora> UIVelora::Instance;
namespace {
struct HomeState {
  bool haveGift = false;
  std::int32_t entry = UIVelora::kOnlineEntry;
};
}  // namespace

bool& UIVelora::haveGift(px::Engine& engine) { return engine.local<HomeState>().haveGift; }
std::int32_t& UIVelora::OnlineGameCoin(px::Engine& engine) { return engine.local<HomeState>().entry; }
UIVelora::AccountSide UIVelora::account;

const std::vector<std::string> UIVelora::avatars = [] {
  std::vector<std::string> names;
  for (int i = 0; i < 20; ++i) names.push_back("avatar_" + std::to_string(i));
  return names;
}();

std::optional<std::string> avatarPicture(std::int64_t number, bool logMiss) {
  if (number >= 0 && static_cast<std::uint64_t>(number) < UIVelora::avatars.size()) {
    return UIVelora::avatars[static_cast<std::size_t>(number)];
  }
  if (logMiss) px::log::line("Avatar number out of range: " + std::to_string(number));
  return std::nullopt;
}

std::optional<std::string> avatarPicture(std::string_view number) {
  const std::optional<int> n = ParseInt(number);
  if (!n) return std::nullopt;
  return avatarPicture(*n);
}

void UIVelora::awake() { Instance.offer(this); }

void UIVelora::onDestroy() {
  Instance.clear(this);
}

void UIVelora::start() {
  CheckMusicSound();
  TextSizeSwitch{engine(), textSizeBTN}.Show();
  if (account.LoadUserID) account.LoadUserID(*this);
  else ShowStoredUser();
  if (px::Text* t = coinText.get()) t->text = std::to_string(getCoins());
  if (account.checkUpdateForCoin) {
    invoke("checkUpdateForCoin", 1.0, [this] { account.checkUpdateForCoin(*this); });
  }
  CheckSpinner();
  CheckDaily();
}

void UIVelora::ShowStoredUser() {
  px::Settings& s = engine().settings();
  const std::string name = s.getString(keys::kUsername, "0");
  // "0" means no account yet: the account side invents the name, not this screen.
  if (px::Text* t = myUserName.get()) t->text = name == "0" ? "" : name;
  const int avatar = s.getInt(keys::kAvatar, 0);
  if (px::Image* img = profilePic.get()) {
    if (auto pic = avatarPicture(avatar, true)) img->picture = *pic;
  }
}

void UIVelora::CheckMusicSound() { switches().CheckMusicSound(); }

void UIVelora::Setting_click() {
  menu::playSound(engine(), "Tap");
  px::Animator* a = settingPanelAnimation.get();
  if (showSettingPanel) {
    if (a) {
      a->setBool("SettingVeloraPanleClose", true);
      a->setBool("SettingVeloraPanleShow", false);
    }
    showSettingPanel = false;
  } else {
    if (a) {
      a->setBool("SettingVeloraPanleClose", false);
      a->setBool("SettingVeloraPanleShow", true);
    }
    showSettingPanel = true;
  }
}

void UIVelora::Setting_close() {
  if (px::Animator* a = settingPanelAnimation.get()) {
    a->setBool("SettingVeloraPanleClose", true);
    a->setBool("SettingVeloraPanleShow", false);
  }
  showSettingPanel = false;
}

void UIVelora::MusicOnOff() { switches().MusicOnOff(); }

void UIVelora::SoundeffectsOnOff() { switches().SoundeffectsOnOff(); }

void UIVelora::TextSize_click() { TextSizeSwitch{engine(), textSizeBTN}.Toggle(); }

void UIVelora::Offline_click() {
  menu::playSound(engine(), "Tap");
  menu::fadeTo(engine(), screens::kLevelMap);
}

void UIVelora::TwoPlayer_click() {
  menu::playSound(engine(), "Tap");
  OnlineGameCoin(engine()) = kOnlineEntry;
  if (!coins::canPay(engine().settings(), OnlineGameCoin(engine()))) {
    if (px::GameObject* n = noCoin.get()) n->setActive(true);
    // Each press plans its own hide, so the notice goes 4 seconds after the first press.
    invoke("hideNoCoin", kNoCoinSeconds, [this] { hideNoCoin(); });
    return;
  }
  engine().settings().setInt(keys::kConnectType, 1);
  menu::fadeTo(engine(), menu::Place::MatchMaking);
}

void UIVelora::hideNoCoin() {
  if (px::GameObject* n = noCoin.get()) n->setActive(false);
}

void UIVelora::Ligue_click() {
  menu::playSound(engine(), "Tap");
  menu::fadeTo(engine(), menu::Place::Leaderboard);
}

void UIVelora::OtherGames_click() {
  menu::playSound(engine(), "Tap");
  engine().system().openUrl(Deployment::current().developerUrl);
}

void UIVelora::Profile_click() { menu::switchTo(engine(), menu::Place::Profile); }

void UIVelora::Spinner_click() {
  menu::switchTo(engine(), screens::kSpinner);
  if (px::GameObject* b = spinnerBTN.get()) b->setActive(false);
}

void UIVelora::Back_click() {}

void UIVelora::Daily_click() {
  menu::playSound(engine(), "Tap");
  menu::fadeTo(engine(), screens::kDaily);
}

void UIVelora::CheckDaily() {
  px::Engine& e = engine();
  const std::int64_t today = daily::iranDay(e.utcNow());
  const daily::Streak streak = daily::load(e.settings());
  if (px::GameObject* m = dailyMark.get()) m->setActive(!daily::solvedOn(streak, today));
  if (px::Text* t = dailyStreakText.get()) {
    const int n = daily::shownStreak(streak, today);
    t->text = "\u2066" + std::to_string(n) + "\u2069 روز";
    // Its tag shows once a puzzle has been solved: 0 tells a streak lost to a missed day.
    if (px::GameObject* band = t->gameObject().parent()) band->setActive(streak.lastSolved.has_value());
  }
}

void UIVelora::CheckSpinner() {
  px::Engine& engine = this->engine();
  const px::DateTime now = engine.now();
  const std::string stored = engine.settings().getString(keys::kSpinner, "0");
  px::DateTime last = now;
  if (auto parsed = px::DateTime::parse(stored)) {
    last = *parsed;
  } else {
    // First start, or a value that is not a date: the clock starts now.
    engine.settings().setString(keys::kSpinner, now.toString());
  }
  const bool due = (now - last) >= kSpinnerDueSeconds || haveGift(engine);
  if (px::GameObject* b = spinnerBTN.get()) b->setActive(due);
}

int UIVelora::getCoins() const { return coins::balance(engine().settings()); }

void UIVelora::ChangeCoins(int coinValue) {
  coins::add(engine().settings(), coinValue);
  LoadCoins();
}

void UIVelora::LoadCoins() {
  coins::show(coinText);
  startRoutine(LoadCoinsColorChange());
}

px::Routine UIVelora::LoadCoinsColorChange() { return coins::flash(coinText, pellix); }

}  // namespace pellix
