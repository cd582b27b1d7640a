#include "shell/home_layout.h"

#include "platform/tween.h"
#include "kit/menu_kit.h"
#include "kit/transition_page.h"
#include "coins/counter.h"
#include "shell/ui_velora.h"

namespace pellix {

namespace {
using menu::kWhite;
using menu::kDark;
using menu::kCream;

constexpr int kPanelOrder = 100;

// A big menu button: pill picture, Persian caption and an icon at its right end. Four of them
// stand between the title and the bottom row.
constexpr float kMenuButtonScale = 0.86f;

px::GameObject& menuButton(px::Engine& engine, const std::string& name, float y, const std::string& picture,
                           px::Color fallback, const std::string& caption, const std::string& icon,
                           const std::string& handler, std::function<void()> fn) {
  const float k = kMenuButtonScale;
  px::GameObject& b = menu::button(engine, nullptr, name, {0, y, 0}, {4.0f * k, 4.0f / 3 * k}, picture, fallback, handler,
                                   std::move(fn));
  menu::image(engine, &b, name + "Icon", {1.35f * k, 0.04f * k, 0}, {0.72f * k, 0.72f * k}, icon, kWhite);
  auto& t = menu::text(engine, &b, name + "Text", {-0.3f * k, 0.04f * k, 0}, {2.6f * k, 0.8f * k}, caption, 46, kWhite);
  t.bold = true;
  return b;
}

// The bottom row spreads its shown buttons evenly over its width, right to left, again whenever
// one is shown or hidden (the wheel button comes and goes), so no gap is left where one was.
class BottomRow : public px::Component {
 public:
  float width = 4.0f;
  void update(float) override {
    std::vector<px::GameObject*> shown;
    for (px::GameObject* c : gameObject().children()) {
      if (c->activeSelf()) shown.push_back(c);
    }
    if (shown == laidOut_) return;
    laidOut_ = shown;
    const float step = shown.size() > 1 ? width / static_cast<float>(shown.size() - 1) : 0.f;
    for (std::size_t i = 0; i < shown.size(); ++i) {
      const float x = shown.size() > 1 ? width / 2 - step * static_cast<float>(i) : 0.f;
      shown[i]->setLocalPosition({x, 0, 0});
    }
  }

 private:
  std::vector<px::GameObject*> laidOut_;
};

// A round button of the bottom row with a caption under it.
px::GameObject& roundButton(px::Engine& engine, px::GameObject& row, const std::string& name,
                            const std::string& picture, const std::string& icon, const std::string& caption,
                            const std::string& handler, std::function<void()> fn) {
  px::GameObject& b = menu::button(engine, &row, name, {0, 0, 0}, {1.05f, 1.05f}, picture,
                                   px::Color::bytes(90, 140, 220), handler, std::move(fn), icon);
  // A soft dark band under the caption: the row's buttons move when the wheel button comes or goes,
  // and the caption must read on whatever part of the background it lands on.
  px::GameObject& band = menu::image(engine, &b, name + "CaptionBand", {0, -0.78f, 0}, {1.3f, 0.38f}, "",
                                     px::Color{0, 0, 0, 0.3f});
  band.getComponent<px::Image>()->cornerRadius = 0.5f;
  auto& t = menu::text(engine, &band, name + "Caption", {0, 0, 0}, {1.4f, 0.4f}, caption, 26, kWhite);
  t.bold = true;
  return b;
}

}  // namespace

UIVelora& buildHomeScreen(px::Engine& engine) {
  addSoundManager(engine);
  menu::background(engine, "home_bg", px::Color::bytes(96, 72, 170));

  px::GameObject& controllerObj = engine.createObject("UIVelora");
  auto& ui = controllerObj.addComponent<UIVelora>();
  UIVelora* c = &ui;
  UIVelora::OnlineGameCoin(engine) = UIVelora::kOnlineEntry;

  // Top bar: avatar and name on the right (the interface reads right to left), coins on the left.
  px::GameObject& avatar = menu::button(engine, nullptr, "profilePic", {2.05f, 4.3f, 0}, {1.0f, 1.0f}, "",
                                        px::Color::bytes(255, 255, 255, 80), "Profile_click",
                                        [c] { c->Profile_click(); });
  ui.profilePic = avatar.getComponent<px::Image>();
  ui.profilePic->picture = UIVelora::avatars[0];
  ui.myUserName = &menu::text(engine, nullptr, "myUserName", {0.55f, 4.3f, 0}, {1.9f, 0.5f}, "", 32, kDark);
  ui.myUserName->align = px::Align::Right;
  ui.myUserName->bold = true;

  const coins::CounterWidgets counter = coins::addCounter(engine, {-1.45f, 4.3f}, "coinText", "pellix");
  ui.coinPanel = &counter.panel;
  ui.coinText = &counter.text;
  ui.pellix = &counter.box;
  ui.coinTemplate = px::Prefab{"coin", [](px::GameObject& root) {
                                 root.size = {0.5f, 0.5f};
                                 root.addComponent<px::Image>().picture = "coin";
                               }};

  // Title.
  if (menu::hasPicture("loading_logo")) {
    menu::image(engine, nullptr, "Logo", {0, 2.75f, 0}, {3.6f, 1.8f}, "loading_logo", kWhite)
        .getComponent<px::Image>()
        ->preserveAspect = true;
  } else {
    auto& title = menu::text(engine, nullptr, "Title", {0, 2.75f, 0}, {5, 1.2f}, "Pellix", 104,
                             px::Color::bytes(255, 214, 90));
    title.bold = true;
  }

  menuButton(engine, "Offline", 1.175f, "button_green", px::Color::bytes(80, 190, 100), "مراحل", "icon_levels",
             "Offline_click", [c] { c->Offline_click(); });
  // The daily puzzle: a mark at its icon while today's is not solved, and the streak on a tag over
  // its left end, clear of the caption at any text size.
  px::GameObject& dailyBtn = menuButton(engine, "Daily", -0.065f, "button_red", px::Color::bytes(225, 85, 95),
                                        "پازل روزانه", "icon_gift", "Daily_click", [c] { c->Daily_click(); });
  px::GameObject& mark = menu::image(engine, &dailyBtn, "dailyMark", {1.6f, 0.36f, 0}, {0.34f, 0.34f}, "",
                                     px::Color::bytes(255, 214, 90));
  mark.getComponent<px::Image>()->cornerRadius = 0.5f;
  ui.dailyMark = &mark;
  px::GameObject& streakBand = menu::image(engine, &dailyBtn, "dailyStreakBand", {-1.2f, 0.5f, 0}, {0.9f, 0.44f}, "",
                                           px::Color::bytes(255, 246, 226));
  streakBand.getComponent<px::Image>()->cornerRadius = 0.5f;
  auto& streakText = menu::text(engine, &streakBand, "dailyStreakText", {0, 0, 0}, {0.84f, 0.4f}, "", 26,
                                px::Color::bytes(190, 50, 60));
  streakText.bold = true;
  ui.dailyStreakText = &streakText;
  menuButton(engine, "TwoPlayer", -1.305f, "button_blue", px::Color::bytes(70, 140, 230), "بازی دو نفره",
             "icon_two_player", "TwoPlayer_click", [c] { c->TwoPlayer_click(); });
  menuButton(engine, "Ligue", -2.545f, "button_orange", px::Color::bytes(245, 150, 50), "جدول لیگ", "icon_trophy",
             "Ligue_click", [c] { c->Ligue_click(); });

  // Bottom row, right to left: settings, wheel (when due), profile, other games.
  px::GameObject& row = engine.createObject("BottomRow");
  row.setLocalPosition({0, -3.75f, 0});
  row.addComponent<BottomRow>();
  roundButton(engine, row, "Setting", "button_round_blue", "icon_settings", "تنظیمات", "Setting_click",
              [c] { c->Setting_click(); });
  px::GameObject& spinner = roundButton(engine, row, "spinnerBTN", "button_round_green", "icon_wheel", "گردونه",
                                        "Spinner_click", [c] { c->Spinner_click(); });
  spinner.setActive(false);
  ui.spinnerBTN = &spinner;
  roundButton(engine, row, "Profile", "button_round_blue", "icon_profile", "پروفایل", "Profile_click",
              [c] { c->Profile_click(); });
  roundButton(engine, row, "OtherGames", "button_round_blue", "icon_star", "بازی‌های دیگر", "OtherGames_click",
              [c] { c->OtherGames_click(); });

  // The coin notice: above the buttons, hidden until the two-player button finds too few coins.
  px::GameObject& notice =
      menu::image(engine, nullptr, "noCoin", {0, -0.95f, 0}, {5.0f, 1.5f}, "panel", kCream);
  notice.getComponent<px::Image>()->sortingOrder = kPanelOrder;
  auto& noticeText = menu::text(engine, &notice, "noCoinText", {0, 0, 0}, {4.4f, 1.2f},
                                "برای بازی دو نفره 100 سکه لازم داری!", 36, kDark);
  noticeText.bold = true;
  noticeText.wrap = true;
  notice.setActive(false);
  ui.noCoin = &notice;

  // The settings panel: shown and hidden by the two flags of its animator.
  px::GameObject& panel = menu::image(engine, nullptr, "SettingPanel", {0, -0.3f, 0}, {4.6f, 3.45f}, "panel", kCream);
  panel.getComponent<px::Image>()->sortingOrder = kPanelOrder;
  // The menu buttons it covers are not pressed through it.
  panel.getComponent<px::Image>()->raycastTarget = true;
  auto& panelTitle = menu::text(engine, &panel, "SettingTitle", {0, 1.05f, 0}, {3.5f, 0.6f}, "تنظیمات", 48, kDark);
  panelTitle.bold = true;
  // Right to left: music, sound effects, larger text.
  px::GameObject& music = menu::button(engine, &panel, "musicBTN", {1.4f, -0.2f, 0}, {1.1f, 1.1f},
                                       "button_round_green", px::Color::bytes(80, 190, 100), "MusicOnOff",
                                       [c] { c->MusicOnOff(); }, "icon_music");
  px::GameObject& sound = menu::button(engine, &panel, "SoundBTN", {0, -0.2f, 0}, {1.1f, 1.1f},
                                       "button_round_green", px::Color::bytes(80, 190, 100), "SoundeffectsOnOff",
                                       [c] { c->SoundeffectsOnOff(); }, "icon_sound");
  px::GameObject& textSize = menu::button(engine, &panel, "textSizeBTN", {-1.4f, -0.2f, 0}, {1.1f, 1.1f},
                                          "button_round_green", px::Color::bytes(80, 190, 100), "TextSize_click",
                                          [c] { c->TextSize_click(); });
  // "Aa" is the sign for text size in Persian interfaces too; dark, so it reads on the switch
  // whether it is on or faded off.
  menu::text(engine, &textSize, "textSizeIcon", {0, 0.02f, 0}, {0.9f, 0.6f}, "Aa", 44, kDark).bold = true;
  menu::text(engine, &panel, "musicCaption", {1.4f, -1.05f, 0}, {1.35f, 0.4f}, "موسیقی", 28, kDark);
  menu::text(engine, &panel, "soundCaption", {0, -1.05f, 0}, {1.35f, 0.4f}, "صدا", 28, kDark);
  menu::text(engine, &panel, "textSizeCaption", {-1.4f, -1.05f, 0}, {1.35f, 0.4f}, "متن بزرگ", 28, kDark);
  menu::asBack(menu::button(engine, &panel, "SettingClose", {2.05f, 1.5f, 0}, {0.7f, 0.7f}, "button_round_red",
                            px::Color::bytes(220, 70, 60), "Setting_close", [c] { c->Setting_close(); }, "icon_close"));
  ui.musicBTN = &music;
  ui.SoundBTN = &sound;
  ui.textSizeBTN = &textSize;
  auto& anim = panel.addComponent<px::Animator>();
  ui.settingPanelAnimation = &anim;
  px::GameObject* panelPtr = &panel;
  panel.setActive(false);
  anim.onBool("SettingVeloraPanleShow", [panelPtr](bool on) {
    if (!on) return;
    panelPtr->setActive(true);
    panelPtr->setLocalScale({0.2f, 0.2f, 1});
    panelPtr->engine().tweens().killTarget(panelPtr->key());
    panelPtr->engine().tweens().scale(*panelPtr, {1, 1, 1}, 0.3).setEase(px::Ease::OutBack);
  });
  anim.onBool("SettingVeloraPanleClose", [panelPtr](bool on) {
    if (!on || !panelPtr->activeSelf()) return;
    panelPtr->engine().tweens().killTarget(panelPtr->key());
    panelPtr->engine().tweens().scale(*panelPtr, {0, 0, 1}, 0.2).setEase(px::Ease::InBack).onComplete([panelPtr] {
      panelPtr->setActive(false);
    });
  });

  menu::dimBehind(engine, panel, kPanelOrder);
  addFadeOverlay(engine);
  return ui;
}

}  // namespace pellix
