// The profile screen's layout: header with the avatar and name, two tabs, the edit panel with the
// twenty avatars, the name field and the save button, and the statistics panel.
#include "account/ui_profile.h"
#include "kit/menu_kit.h"
#include "kit/sound_manager.h"
#include "kit/transition_page.h"
#include "shell/ui_velora.h"

namespace pellix {

namespace {
using menu::kWhite;
using menu::kDark;
using menu::kCream;
const px::Color kRed = px::Color::bytes(200, 60, 50);
constexpr int kAvatarColumns = 5;
constexpr float kAvatarPitch = 0.9f;    // across
constexpr float kAvatarRowPitch = 0.8f;

px::GameObject& tab(px::Engine& engine, const std::string& name, float x, const std::string& picture,
                    const std::string& caption, const std::string& handler, std::function<void()> fn) {
  px::GameObject& b = menu::button(engine, nullptr, name, {x, 1.3f, 0}, {1.65f, 0.85f}, picture,
                                   px::Color::bytes(70, 140, 230), handler, std::move(fn));
  menu::text(engine, &b, name + "Text", {0, 0.04f, 0}, {1.45f, 0.6f}, caption, 38, kWhite).bold = true;
  return b;
}

px::TextInput& field(px::Engine& engine, px::GameObject& parent, const std::string& name, px::Vec3 pos, float width,
                     const std::string& placeholder, std::function<void()> onChange) {
  px::GameObject& obj = engine.createObject(name, &parent);
  obj.setLocalPosition(pos);
  obj.size = {width, 0.62f};
  auto& input = obj.addComponent<px::TextInput>();
  input.placeholder = placeholder;
  input.fontSize = 32;
  input.bindChange("bringInputChange", std::move(onChange));
  return input;
}

px::Text& statLine(px::Engine& engine, px::GameObject& panel, const std::string& name, float y,
                   const std::string& icon, px::Color iconTint) {
  px::GameObject& row = menu::image(engine, &panel, name + "Row", {0, y, 0}, {4.6f, 0.95f}, "",
                                    px::Color::bytes(255, 255, 255, 160));
  // The icons are white glyphs: tinted so they read on the light panel.
  menu::image(engine, &row, name + "Icon", {1.85f, 0, 0}, {0.65f, 0.65f}, icon, iconTint)
      .getComponent<px::Image>()
      ->color = iconTint;
  auto& t = menu::text(engine, &row, name, {-0.35f, 0.03f, 0}, {3.6f, 0.7f}, "", 38, kDark);
  t.align = px::Align::Right;
  return t;
}
}  // namespace

UIProfile& buildProfileScreen(px::Engine& engine) {
  addSoundManager(engine);
  menu::background(engine, "home_bg", px::Color::bytes(96, 72, 170));

  px::GameObject& controllerObj = engine.createObject("UIProfile");
  auto& ui = controllerObj.addComponent<UIProfile>();
  UIProfile* c = &ui;

  // Header: back on the right (the interface reads right to left), title, avatar and name.
  menu::asBack(menu::button(engine, nullptr, "Back", {2.3f, 4.4f, 0}, {0.8f, 0.8f}, "button_round_red",
                            px::Color::bytes(220, 70, 60), "Back_click", [c] { c->Back_click(); }, "icon_back"));
  px::GameObject& ribbon =
      menu::image(engine, nullptr, "TitleRibbon", {0, 4.4f, 0}, {3.4f, 0.85f}, "ribbon", px::Color::bytes(230, 90, 80));
  menu::text(engine, &ribbon, "Title", {0, 0.05f, 0}, {2.8f, 0.6f}, "پروفایل", 44, kWhite).bold = true;

  px::GameObject& pic = menu::image(engine, nullptr, "profilePic", {0, 3.0f, 0}, {1.55f, 1.55f},
                                    UIVelora::avatars[0], px::Color::bytes(255, 255, 255, 80));
  ui.profilePic = pic.getComponent<px::Image>();
  ui.userNameText = &menu::text(engine, nullptr, "userNameText", {0, 1.95f, 0}, {4.6f, 0.6f}, "", 44, kDark);
  ui.userNameText->bold = true;

  tab(engine, "SettingBtn", 1.8f, "button_orange", "ویرایش", "SettingBtnClick", [c] { c->SettingBtnClick(); });
  tab(engine, "StatsBtn", 0, "button_blue", "آمار", "StatsBtnClick", [c] { c->StatsBtnClick(); });
  tab(engine, "TransferBtn", -1.8f, "button_blue", "انتقال", "TransferBtnClick", [c] { c->TransferBtnClick(); });

  // Edit panel: shown first.
  px::GameObject& setting = menu::image(engine, nullptr, "SettingPanel", {0, -2.1f, 0}, {5.3f, 5.7f}, "panel", kCream);
  ui.SettingPanel = &setting;
  px::GameObject& inputObj = engine.createObject("userNameInput", &setting);
  inputObj.setLocalPosition({0, 2.3f, 0});
  inputObj.size = {4.2f, 0.7f};
  auto& input = inputObj.addComponent<px::TextInput>();
  input.placeholder = "نام کاربری";
  input.fontSize = 38;
  input.bindChange("inputChange", [c] { c->inputChange(); });
  ui.userNameInput = &input;

  // Inside the panel with a margin on both sides; a long refusal wraps onto a second line.
  ui.msg = &menu::text(engine, &setting, "msg", {0, 1.55f, 0}, {4.3f, 0.62f}, "", 24, kRed);
  ui.msg->wrap = true;

  // Twenty avatars, five to a row, numbered from the right.
  for (int i = 0; i < static_cast<int>(UIVelora::avatars.size()); ++i) {
    const float x = (kAvatarColumns / 2 - i % kAvatarColumns) * kAvatarPitch;
    const float y = 0.9f - static_cast<float>(i / kAvatarColumns) * kAvatarRowPitch;
    menu::button(engine, &setting, "Avatar" + std::to_string(i), {x, y, 0}, {0.72f, 0.72f},
                 UIVelora::avatars[static_cast<std::size_t>(i)], px::Color::bytes(200, 200, 200), "Avatar_click",
                 [c, i] { c->Avatar_click(i); });
  }

  px::GameObject& save = menu::button(engine, &setting, "Save", {0, -2.3f, 0}, {2.3f, 0.66f}, "button_green",
                                      px::Color::bytes(80, 190, 100), "Save_click", [c] { c->Save_click(); });
  menu::text(engine, &save, "SaveText", {0, 0.04f, 0}, {2.0f, 0.55f}, "ذخیره", 38, kWhite).bold = true;

  // Statistics panel: shown by its tab.
  px::GameObject& stats = menu::image(engine, nullptr, "statsPanel", {0, -2.1f, 0}, {5.3f, 5.7f}, "panel", kCream);
  ui.statsPanel = &stats;
  ui.offlineLevel = &statLine(engine, stats, "offlineLevel", 1.8f, "icon_levels", px::Color::bytes(80, 190, 100));
  ui.coin = &statLine(engine, stats, "coin", 0.7f, "coin", kWhite);
  ui.onlineWin = &statLine(engine, stats, "onlineWin", -0.4f, "icon_trophy", px::Color::bytes(255, 170, 40));
  ui.onlineLose = &statLine(engine, stats, "onlineLose", -1.5f, "icon_two_player", px::Color::bytes(120, 120, 120));
  ui.onlineWin->text = UIProfile::kWinPrefix;
  ui.onlineLose->text = UIProfile::kLosePrefix;
  stats.setActive(false);

  // Transfer panel: this account's code for a new device above, an account brought from another below.
  px::GameObject& transfer = menu::image(engine, nullptr, "transferPanel", {0, -2.1f, 0}, {5.3f, 5.7f}, "panel", kCream);
  ui.transferPanel = &transfer;
  menu::text(engine, &transfer, "transferTitle", {0, 2.38f, 0}, {4.6f, 0.5f}, UIProfile::kTransferTitle, 30, kDark).bold =
      true;
  px::GameObject& make = menu::button(engine, &transfer, "MakeCode", {0, 1.85f, 0}, {3.0f, 0.66f}, "button_blue",
                                      px::Color::bytes(70, 140, 230), "MakeCode_click", [c] { c->MakeCode_click(); });
  menu::text(engine, &make, "MakeCodeText", {0, 0.04f, 0}, {2.7f, 0.55f}, "گرفتن کد انتقال", 34, kWhite).bold = true;
  ui.transferCode = &menu::text(engine, &transfer, "transferCode", {0, 1.2f, 0}, {4.6f, 0.85f}, "", 64, kDark);
  ui.transferCode->bold = true;
  ui.transferHint = &menu::text(engine, &transfer, "transferHint", {0, 0.55f, 0}, {4.4f, 0.7f}, "", 24, kDark);
  ui.transferHint->wrap = true;
  menu::image(engine, &transfer, "transferRule", {0, 0.05f, 0}, {4.4f, 0.03f}, "", px::Color::bytes(43, 43, 43, 90));
  menu::text(engine, &transfer, "bringTitle", {0, -0.3f, 0}, {4.6f, 0.5f}, UIProfile::kBringTitle, 30, kDark).bold = true;
  // Right to left: the name first, then the code.
  ui.bringNameInput = &field(engine, transfer, "bringNameInput", {1.05f, -0.95f, 0}, 2.4f, "نام کاربری",
                             [c] { c->bringInputChange(); });
  ui.bringCodeInput = &field(engine, transfer, "bringCodeInput", {-1.3f, -0.95f, 0}, 1.9f, "کد انتقال",
                             [c] { c->bringInputChange(); });
  ui.bringCodeInput->maxUnits = 15;
  px::GameObject& bring = menu::button(engine, &transfer, "BringAccount", {0, -1.7f, 0}, {2.6f, 0.62f}, "button_green",
                                       px::Color::bytes(80, 190, 100), "BringAccount_click",
                                       [c] { c->BringAccount_click(); });
  menu::text(engine, &bring, "BringAccountText", {0, 0.04f, 0}, {2.3f, 0.52f}, "انتقال حساب", 34, kWhite).bold = true;
  ui.bringMsg = &menu::text(engine, &transfer, "bringMsg", {0, -2.25f, 0}, {4.4f, 0.5f}, "", 24, kRed);
  ui.bringMsg->gameObject().setActive(false);
  transfer.setActive(false);

  addFadeOverlay(engine);
  return ui;
}

}  // namespace pellix
