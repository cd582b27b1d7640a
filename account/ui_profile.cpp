#include "account/ui_profile.h"

#include "puzzle/progress.h"
#include "coins/wallet.h"
#include "account/exchange.h"
#include "account/reply_text.h"
#include "online/online_utility.h"
#include "online/reply.h"
#include "online/records.h"
#include "online/wire.h"
#include "platform/log.h"
#include "platform/utf8.h"
#include "kit/menu_kit.h"
#include "shell/ui_velora.h"
#include "shell/shell_screens.h"
#include "online/online_settings.h"
#include "shell/shell_settings.h"

namespace pellix {

px::Registration<UIProfile> UIProfile::Instance;
namespace {
struct ProfileSaves {
  std::uint8_t sent = 0;
};
}  // namespace

std::uint8_t& UIProfile::ChangeProfileCount(px::Engine& engine) { return engine.local<ProfileSaves>().sent; }

void UIProfile::awake() { Instance.offer(this); }

void UIProfile::start() { LoadUserID(); }

void UIProfile::LoadUserID() {
  px::Settings& s = engine().settings();
  const std::string name = s.getString(keys::kUsername, "0");
  selectedAvatar = s.getInt(keys::kAvatar, 0);
  if (px::TextInput* in = userNameInput.get()) in->setText(name, false);
  if (px::Text* t = userNameText.get()) t->text = name;
  if (px::Image* img = profilePic.get()) {
    if (auto pic = avatarPicture(selectedAvatar, true)) img->picture = *pic;
  }
}

void UIProfile::Avatar_click(int item) {
  const std::optional<std::string> pic = avatarPicture(item, true);
  if (!pic) return;
  selectedAvatar = item;
  if (px::Image* img = profilePic.get()) img->picture = *pic;
}

void UIProfile::inputChange() {
  if (px::TextInput* in = userNameInput.get()) {
    if (px::Text* t = userNameText.get()) t->text = in->text;
  }
}

std::string UIProfile::tidyName(std::string_view typed) {
  // Spaces at the ends go, and a run of spaces between words becomes one.
  const std::string trimmed = px::utf8::trim(typed);
  std::string out;
  bool gap = false;
  for (const char c : trimmed) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      gap = true;
      continue;
    }
    if (gap) out += ' ';
    gap = false;
    out += c;
  }
  return out;
}

std::string UIProfile::gameDigits(std::string_view text) {
  // Persian (U+06F0..) and Arabic-Indic (U+0660..) digits, two bytes each, as the game writes numbers.
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto b0 = static_cast<unsigned char>(text[i]);
    if (i + 1 < text.size() && (b0 == 0xDB || b0 == 0xD9)) {
      const auto b1 = static_cast<unsigned char>(text[i + 1]);
      if ((b0 == 0xDB && b1 >= 0xB0 && b1 <= 0xB9) || (b0 == 0xD9 && b1 >= 0xA0 && b1 <= 0xA9)) {
        out += static_cast<char>('0' + (b1 & 0x0F));
        ++i;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

void UIProfile::Save_click() {
  px::TextInput* in = userNameInput.get();
  const std::string newName = tidyName(in ? in->text : std::string());
  // What was typed stays in the field, tidied, whatever the answer.
  if (in && in->text != newName) {
    in->setText(newName, false);
    if (px::Text* t = userNameText.get()) t->text = newName;
  }
  if (px::utf8::units(newName) < kMinNameUnits) {
    say(kNameTooShort, false);
    return;
  }
  px::Settings& s = engine().settings();
  if (s.getInt(keys::kUserRegistered, 0) == 0) {
    // No account yet (or the server lost it): the next sign-up sends the new name.
    s.setString(keys::kUsername, newName);
    s.setInt(keys::kAvatar, selectedAvatar);
    LoadUserID();
    say(kChangesApplied, true);
    showMsg(true);
    menu::playSound(engine(), "Tap");
    return;
  }
  if (ChangeProfileCount(engine()) >= kSavesPerRun) {
    say(kTooManyChanges, false);
    return;
  }
  ++ChangeProfileCount(engine());
  px::log::line("Profile changes: " + std::to_string(ChangeProfileCount(engine())));
  showMsg(false);
  menu::playSound(engine(), "Tap");
  startRoutine(UpdateUser(s.getString(keys::kUsername, "0"), newName, selectedAvatar));
}

px::Routine UIProfile::UpdateUser(std::string userName, std::string newUserName, int avatar) {
  // The server refuses a rename that does not come from the account's device. The URL carries the
  // identifier, so it is not logged.
  const px::HttpResult r =
      co_await account::send(engine(), OnlineUtility::of(engine()).UpdateProfile(userName, newUserName, avatar, account::deviceId(engine())));
  co_await px::WaitSeconds{kReplyPause};
  showMsg(true);
  if (!r.ok) {
    px::log::line("Profile change failed: " + r.error);
    co_return;
  }
  px::log::line("Profile change reply: " + r.body);
  if (classifyReply(r.body).kind == ReplyKind::UpdateSuccess) {
    px::Settings& s = engine().settings();
    s.setString(keys::kUsername, newUserName);
    s.setInt(keys::kAvatar, avatar);
    LoadUserID();
    say(kChangesApplied, true);
  } else {
    // Refused: the stored name and avatar stand, and the field keeps what the player typed.
    px::TextInput* in = userNameInput.get();
    const std::string typed = in ? in->text : std::string();
    LoadUserID();
    if (in) in->setText(typed, false);
    if (px::Text* t = userNameText.get()) t->text = typed;
    say(gameDigits(r.body), false);
  }
}

void UIProfile::StatsBtnClick() {
  if (px::GameObject* p = statsPanel.get()) p->setActive(true);
  if (px::GameObject* p = SettingPanel.get()) p->setActive(false);
  px::Settings& s = engine().settings();
  if (px::Text* t = offlineLevel.get()) t->text = kLevelPrefix + std::to_string(progress::maxLevel(engine().settings()));
  if (px::Text* t = coin.get()) t->text = kCoinPrefix + std::to_string(coins::stored(engine().settings()));
  startRoutine(ProfileShow(s.getString(keys::kUsername, "0")));
}

px::Routine UIProfile::ProfileShow(std::string userName) {
  const px::HttpResult r = co_await account::send(engine(), OnlineUtility::of(engine()).Profile(userName));
  if (!r.ok) {
    px::log::line("Profile statistics failed: " + r.error);
    co_return;
  }
  px::log::line("Profile statistics reply: " + r.body);
  if (classifyReply(r.body).kind != ReplyKind::Profile) co_return;
  wire::JsonProfileResponse record;
  if (std::string why; readRecord(r.body, record, why) != RecordRead::Read) {
    px::log::line("Profile statistics record unreadable (" + why + ")");
    co_return;
  }
  if (px::Text* t = onlineWin.get()) t->text = kWinPrefix + std::to_string(record.winGames);
  if (px::Text* t = onlineLose.get()) t->text = kLosePrefix + std::to_string(record.loseGames);
}

void UIProfile::SettingBtnClick() {
  if (px::GameObject* p = statsPanel.get()) p->setActive(false);
  if (px::GameObject* p = SettingPanel.get()) p->setActive(true);
}

void UIProfile::Back_click() {
  menu::playSound(engine(), "Tap");
  menu::switchTo(engine(), screens::kHome);
}

void UIProfile::say(const std::string& text, bool success) {
  if (px::Text* m = msg.get()) {
    m->text = text;
    m->color = success ? kSuccessColour : kRefusalColour;
  }
}

void UIProfile::showMsg(bool on) {
  if (px::Text* m = msg.get()) m->gameObject().setActive(on);
}

}  // namespace pellix
