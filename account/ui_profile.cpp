#include "account/ui_profile.h"

#include "puzzle/progress.h"
#include "coins/wallet.h"
#include "account/exchange.h"
#include "account/reply_text.h"
#include "online/online_utility.h"
#include "online/reply.h"
#include "online/reply_pieces.h"
#include "online/records.h"
#include "online/wire.h"
#include "platform/log.h"
#include "platform/utf8.h"
#include "kit/menu_kit.h"
#include "shell/ui_velora.h"
#include "shell/shell_screens.h"
#include "online/online_settings.h"
#include "shell/shell_settings.h"

#include <optional>
#include <vector>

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

void UIProfile::showPanel(px::ObjRef& shown) {
  for (px::ObjRef* panel : {&statsPanel, &SettingPanel, &transferPanel}) {
    if (px::GameObject* p = panel->get()) p->setActive(panel == &shown);
  }
}

void UIProfile::StatsBtnClick() {
  showPanel(statsPanel);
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

void UIProfile::SettingBtnClick() { showPanel(SettingPanel); }

void UIProfile::TransferBtnClick() { showPanel(transferPanel); }

std::string UIProfile::codeDigits(std::string_view typed) {
  std::string out;
  for (const char ch : gameDigits(typed)) {
    if (ch == ' ' || ch == '-' || ch == '\t') continue;
    if (ch < '0' || ch > '9') return "";
    out += ch;
  }
  return out;
}

std::string UIProfile::groupedCode(const std::string& code) {
  // Dashes, not blanks: digits joined by them stay one left-to-right number inside right-to-left text.
  std::string out;
  for (std::size_t i = 0; i < code.size(); ++i) {
    if (i > 0 && i % 3 == 0) out += '-';
    out += code[i];
  }
  return out;
}

void UIProfile::MakeCode_click() {
  menu::playSound(engine(), "Tap");
  px::Settings& s = engine().settings();
  if (s.getInt(keys::kUserRegistered, 0) == 0) {
    if (px::Text* t = transferHint.get()) t->text = kTransferNotYet;
    return;
  }
  startRoutine(MakeTransferCode(s.getString(keys::kUsername, "0")));
}

// The URL carries the device identifier and the reply the code: neither is logged.
px::Routine UIProfile::MakeTransferCode(std::string userName) {
  const px::HttpResult r =
      co_await account::send(engine(), OnlineUtility::of(engine()).MakeTransferCode(userName, account::deviceId(engine())));
  if (!r.ok) {
    px::log::line("Transfer code failed: " + r.error);
    // Refused for this device (moved away, or never its account); a network failure shows nothing.
    if (r.status == 403 || r.status == 410) {
      if (px::Text* t = transferHint.get()) t->text = kTransferNotHere;
      if (px::Text* t = transferCode.get()) t->text.clear();
    }
    co_return;
  }
  const std::string prefix = std::string(wire::kTransferCode) + "|";
  const std::string code = r.body.rfind(prefix, 0) == 0 ? r.body.substr(prefix.size()) : std::string();
  if (code.size() != kCodeDigits || codeDigits(code) != code) {
    px::log::line("Transfer code reply unreadable");
    co_return;
  }
  px::log::addSecret(code);
  px::log::line("Transfer code made");
  if (px::Text* t = transferCode.get()) t->text = groupedCode(code);
  if (px::Text* t = transferHint.get()) t->text = kTransferHint;
}

void UIProfile::bringInputChange() {
  // What the player types next is a new try: the last answer goes.
  if (px::Text* m = bringMsg.get()) m->gameObject().setActive(false);
}

void UIProfile::BringAccount_click() {
  menu::playSound(engine(), "Tap");
  const std::string name = tidyName(bringNameInput.get() ? bringNameInput->text : std::string());
  const std::string code = codeDigits(bringCodeInput.get() ? bringCodeInput->text : std::string());
  const bool typedCode = bringCodeInput.get() && !px::utf8::trim(bringCodeInput->text).empty();
  if (name.empty() || !typedCode) {
    bringSay(kBringEmpty, false);
    return;
  }
  if (code.size() != kCodeDigits) {
    bringSay(kBringWrong, false);
    return;
  }
  startRoutine(BringAccount(name, code));
}

// The URL carries the code and the device identifier: not logged.
px::Routine UIProfile::BringAccount(std::string userName, std::string code) {
  px::log::addSecret(code);
  const px::HttpResult r =
      co_await account::send(engine(), OnlineUtility::of(engine()).UseTransferCode(userName, code, account::deviceId(engine())));
  if (!r.ok) {
    px::log::line("Bringing the account failed: " + r.error);
    if (r.status == 403) bringSay(kBringWrong, false);
    else if (r.status == 429) bringSay(kBringTooMany, false);
    co_return;
  }
  px::log::line("Bringing the account reply: " + r.body);
  // "TransferDone|COINS|LEVEL|AVATAR": the account's coins and furthest level as its last login told them.
  const std::vector<std::string> pieces = px::utf8::split(r.body, "|");
  std::optional<int> numbers[3];
  for (std::size_t i = 0; i < 3 && i + 1 < pieces.size(); ++i) numbers[i] = parseDecimal(pieces[i + 1]);
  if (pieces.empty() || pieces[0] != wire::kTransferDone || !numbers[0] || !numbers[1] || !numbers[2]) co_return;
  px::Settings& s = engine().settings();
  s.setString(keys::kUsername, userName);
  s.setInt(keys::kUserRegistered, 1);
  if (avatarPicture(*numbers[2], true)) s.setInt(keys::kAvatar, *numbers[2]);
  // What this device has is never lowered: it may have played on before the move.
  if (*numbers[0] > coins::stored(s)) coins::store(s, *numbers[0]);
  progress::reachFrom(s, *numbers[1]);
  LoadUserID();
  if (px::TextInput* in = bringCodeInput.get()) in->setText("", false);
  if (px::Text* t = transferCode.get()) t->text.clear();
  if (px::Text* t = transferHint.get()) t->text.clear();
  bringSay(kBringDone, true);
}

void UIProfile::bringSay(const std::string& text, bool success) {
  if (px::Text* m = bringMsg.get()) {
    m->text = text;
    m->color = success ? kSuccessColour : kRefusalColour;
    m->gameObject().setActive(true);
  }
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
