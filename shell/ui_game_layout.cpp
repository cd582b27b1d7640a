#include "shell/ui_game_layout.h"

#include <algorithm>
#include <functional>
#include <string>

#include "platform/tween.h"
#include "platform/widgets.h"
#include "coins/reward_timer.h"
#include "kit/menu_kit.h"

namespace pellix {

namespace {

constexpr float kDefaultControl = 0.8f;
// Above the screen's controls, below its modal panels.
constexpr int kSettingPanelLayer = 15;
constexpr int kNoticeLayer = 30;
const px::Color kWhite{1, 1, 1, 1};
const px::Color kDark = px::Color::bytes(43, 43, 43);

px::GameObject& node(px::Engine& e, const std::string& name, px::GameObject* parent, px::Vec3 local,
                     px::Vec2 size) {
  px::GameObject& g = e.createObject(name, parent);
  g.setLocalPosition(local);
  g.size = size;
  return g;
}

px::Image& image(px::GameObject& g, const std::string& picture, px::Color color = kWhite) {
  auto& img = g.addComponent<px::Image>();
  img.picture = picture;
  img.color = color == kWhite ? menu::pictureTint(picture) : color;
  img.preserveAspect = true;
  return img;
}

px::Text& label(px::Engine& e, const std::string& name, px::GameObject* parent, px::Vec3 local, px::Vec2 size,
                const std::string& text, float fontSize, px::Color color = kDark, bool bold = false) {
  px::GameObject& g = node(e, name, parent, local, size);
  auto& t = g.addComponent<px::Text>();
  t.text = text;
  t.fontSize = fontSize;
  t.color = color;
  t.bold = bold;
  t.wrap = true;
  return t;
}

px::Vec2 sizeOf(const px::GameObject* anchor) {
  if (!anchor || anchor->size.x <= 0 || anchor->size.y <= 0) return {kDefaultControl, kDefaultControl};
  return anchor->size;
}

// A round button with an icon, bound by the handler's name.
px::GameObject& roundButton(px::Engine& e, px::GameObject* parent, const std::string& name, px::Vec3 local,
                            float diameter, const std::string& background, const std::string& icon,
                            const std::string& handler, std::function<void()> fn) {
  px::GameObject& b = node(e, name, parent, local, {diameter, diameter});
  image(b, background);
  b.addComponent<px::Button>().bind(handler, std::move(fn));
  px::GameObject& ic = node(e, name + "Icon", &b, {0, 0, 0}, {diameter * 0.6f, diameter * 0.6f});
  image(ic, icon);
  return b;
}

// A wide button with a caption.
px::GameObject& wideButton(px::Engine& e, px::GameObject* parent, const std::string& name, px::Vec3 local,
                           px::Vec2 size, const std::string& background, const std::string& caption,
                           const std::string& handler, std::function<void()> fn) {
  px::GameObject& b = node(e, name, parent, local, size);
  image(b, background);
  b.addComponent<px::Button>().bind(handler, std::move(fn));
  label(e, name + "Text", &b, {0, 0.03f, 0}, {size.x * 0.9f, size.y * 0.8f}, caption, size.y * 42.f, kWhite, true);
  return b;
}

// A control on a layout anchor: the button fills the anchor.
px::GameObject* control(px::Engine& e, px::GameObject* anchor, const std::string& name, const std::string& icon,
                        const std::string& handler, std::function<void()> fn,
                        const std::string& background = "button_round") {
  if (!anchor) return nullptr;
  const px::Vec2 s = sizeOf(anchor);
  return &roundButton(e, anchor, name, {0, 0, 0}, std::min(s.x, s.y), background, icon, handler, std::move(fn));
}

void buildSettingPanel(px::Engine& e, UIGame& ui, px::GameObject* parent, px::GameObject* anchor) {
  // Drops down under the settings button with the three switches.
  const px::Vec3 at = anchor ? anchor->position() : px::Vec3{-1.6f, 4.3f, 0};
  const float d = std::min(sizeOf(anchor).x, sizeOf(anchor).y);
  px::GameObject& panel = node(e, "SettingPanel", parent, {0, 0, 0}, {d * 1.3f, 2.95f});
  panel.setPosition({at.x, at.y - d * 0.5f - 1.52f, 0});
  auto& back = image(panel, "panel_tall");
  back.preserveAspect = false;
  back.sortingOrder = kSettingPanelLayer;
  back.raycastTarget = true;
  px::GameObject& music = roundButton(e, &panel, "MusicButton", {0, 0.95f, 0}, d, "button_round_blue", "icon_music",
                                      "MusicOnOff", [&ui] { ui.MusicOnOff(); });
  px::GameObject& sound = roundButton(e, &panel, "SoundButton", {0, 0, 0}, d, "button_round_blue", "icon_sound",
                                      "SoundeffectsOnOff", [&ui] { ui.SoundeffectsOnOff(); });
  // Larger text: "Aa" is the sign for text size in Persian interfaces too; dark, so it reads on the
  // switch whether it is on or faded off.
  px::GameObject& textSize = node(e, "TextSizeButton", &panel, {0, -0.95f, 0}, {d, d});
  image(textSize, "button_round_blue");
  textSize.addComponent<px::Button>().bind("TextSize_click", [&ui] { ui.TextSize_click(); });
  label(e, "TextSizeIcon", &textSize, {0, 0.02f, 0}, {d * 0.8f, d * 0.6f}, "Aa", d * 44.f, kDark, true);
  ui.musicBTN = &music;
  ui.SoundBTN = &sound;
  ui.textSizeBTN = &textSize;

  auto& anim = panel.addComponent<px::Animator>();
  ui.settingPanelAnimation = &anim;
  panel.setActive(false);
  panel.setLocalScale({1, 0, 1});
  menu::dimBehind(e, panel, kSettingPanelLayer);
  const px::ObjRef ref(&panel);
  anim.onBool("showSettingPanel", [&e, ref](bool on) {
    px::GameObject* p = ref.get();
    if (!p || !on) return;
    e.tweens().killTarget(p->key());
    p->setActive(true);
    e.tweens().scale(*p, {1, 1, 1}, 0.25).setEase(px::Ease::OutBack);
  });
  anim.onBool("closeSettingPanel", [&e, ref](bool on) {
    px::GameObject* p = ref.get();
    if (!p || !on) return;
    e.tweens().killTarget(p->key());
    e.tweens().scale(*p, {1, 0, 1}, 0.2).setEase(px::Ease::InQuad).onComplete([ref] {
      if (px::GameObject* q = ref.get()) q->setActive(false);
    });
  });
}

// A title on a ribbon across the top of a card.
void ribbonTitle(px::Engine& e, px::GameObject* card, const std::string& title, float y) {
  px::GameObject& r = node(e, "Ribbon", card, {0, y, 0}, {4.2f, 0.95f});
  image(r, "ribbon").preserveAspect = false;
  label(e, "RibbonText", &r, {0, 0.08f, 0}, {3.2f, 0.6f}, title, 40, kWhite, true);
}

void buildRewardCard(px::Engine& e, UIGame& ui, const GameScreenLayout& layout) {
  ui.rewardPanel = layout.rewardPanel;
  ui.rewardPanelAnimation = layout.rewardPanelAnimation;
  ui.newSesionPanel = layout.newSesionPanel;
  px::GameObject* card = layout.rewardCard ? layout.rewardCard : layout.rewardPanel;
  if (!card) return;
  const float top = (card->size.y > 0 ? card->size.y : 4.6f) * 0.5f;

  ribbonTitle(e, card, "سکه رایگان", top - 0.15f);
  px::GameObject& coin = node(e, "RewardCoin", card, {0, 1.05f, 0}, {0.8f, 0.8f});
  image(coin, "coin");
  // Why the panel opened, when a hint found too few coins.
  px::Text& why = label(e, "RewardWhy", card, {0, 0.42f, 0}, {4.2f, 0.4f}, UIGame::kHintShortText, 26,
                        px::Color::bytes(183, 31, 31), true);
  why.gameObject().setActive(false);
  ui.rewardWhy = &why;
  label(e, "RewardAmount", card, {0, -0.05f, 0}, {4.0f, 0.5f}, "100 سکه هدیه بگیر!", 34);

  // The bottom row: close on the left, and on the right the claim button, or the countdown
  // with its caption, or the busy indicator, one at a time.
  const float rowY = -top + 0.9f;
  const px::Vec3 actionAt{0.45f, rowY, 0};
  menu::asBack(roundButton(e, card, "RewardClose", {-1.45f, rowY, 0}, 0.85f, "button_round_red", "icon_close",
                           "CloseRewardPanel_click", [&ui] { ui.CloseRewardPanel_click(); }));
  px::GameObject& claim = wideButton(e, card, "RewardButton", actionAt, {2.3f, 0.85f}, "button_green", "دریافت",
                                     "PlayAds_click", [&ui] { ui.PlayAds_click(); });
  ui.rewardBTN = &claim;

  px::Text& countdown = label(e, "RewardTimer", card, {actionAt.x, rowY - 0.05f, 0}, {2.3f, 0.6f}, "", 50, kDark, true);
  label(e, "RewardTimerCaption", &countdown.gameObject(), {0, 0.55f, 0}, {2.6f, 0.4f}, "سکه بعدی تا:", 28);
  countdown.gameObject().setActive(false);
  ui.rewardTimer = &countdown;

  px::GameObject& loading = node(e, "RewardLoading", card, actionAt, {0.7f, 0.7f});
  // The icon is white; darkened so it reads on the light card.
  image(loading, "icon_settings", px::Color::bytes(120, 110, 100));
  loading.setActive(false);
  e.tweens().rotateBy(loading, -360.f, 1.0).setEase(px::Ease::Linear).setLoops(-1, false);
  ui.rewardLoading = &loading;

  if (layout.rewardPanel) {
    auto& timer = layout.rewardPanel->addComponent<RewardTimer>();
    timer.rewardBTN = &claim;
    timer.rewardTimer = &countdown;
    timer.rewardLoading = &loading;
  }
}

void buildRateUsCard(px::Engine& e, UIGame& ui, const GameScreenLayout& layout) {
  ui.rateUsPanel = layout.rateUsPanel;
  ui.rateUsPanelAnimation = layout.rateUsPanelAnimation;
  px::GameObject* card = layout.rateUsCard ? layout.rateUsCard : layout.rateUsPanel;
  if (!card) return;
  const float top = (card->size.y > 0 ? card->size.y : 4.2f) * 0.5f;

  ribbonTitle(e, card, "امتیاز بده", top - 0.15f);
  label(e, "RateUsTitle", card, {0, 0.85f, 0}, {4.0f, 0.55f}, "از بازی لذت می‌بری؟", 38, kDark, true);
  label(e, "RateUsText", card, {0, 0.25f, 0}, {4.0f, 0.5f}, "با امتیاز دادن به ما کمک کن", 30);
  for (int i = 0; i < 5; ++i) {
    px::GameObject& star = node(e, "RateUsStar" + std::to_string(i), card,
                                {(static_cast<float>(i) - 2.f) * 0.65f, -0.35f, 0}, {0.55f, 0.55f});
    image(star, "icon_star", px::Color::bytes(255, 190, 20));
  }
  const float rowY = -top + 0.9f;
  menu::asBack(roundButton(e, card, "RateUsClose", {-1.45f, rowY, 0}, 0.85f, "button_round_red", "icon_close",
                           "CloseRateUsPanel_click", [&ui] { ui.CloseRateUsPanel_click(); }));
  wideButton(e, card, "RateUsButton", {0.45f, rowY, 0}, {2.3f, 0.85f}, "button_orange", "امتیاز می‌دهم",
             "RateUs_click", [&ui] { ui.RateUs_click(); });
}

}  // namespace

UIGame& buildGameControls(px::Engine& engine, const GameScreenLayout& layout) {
  px::GameObject* parent = layout.hud ? layout.hud : layout.root;
  px::GameObject& host = engine.createObject("UIGame", parent);
  UIGame& ui = host.addComponent<UIGame>();

  if (px::GameObject* back =
          control(engine, layout.backAnchor, "BackButton", "icon_back", "Back_click", [&ui] { ui.Back_click(); }))
    menu::asBack(*back);
  // Above the veil of its own panel: pressed again, it closes the panel.
  if (px::GameObject* gear = control(engine, layout.settingsAnchor, "SettingButton", "icon_settings", "Setting_click",
                                     [&ui] { ui.Setting_click(); }))
  {
    gear->getComponent<px::Image>()->sortingOrder = kSettingPanelLayer;
    ui.settingBTN = gear;
  }
  // The way to the level map during play, as the win panel's own close-level button leads.
  ui.levelMapBTN = control(engine, layout.levelMapAnchor, "LevelMapButton", "icon_levels", "CloseLevel_click",
                           [&ui] { ui.CloseLevel_click(); });
  if (px::GameObject* hint = control(engine, layout.hintAnchor, "HintButton", "icon_hint", "Help_click",
                                     [&ui] { ui.Help_click(); }, "button_round_green")) {
    // The price on a small dark tag under the bulb (white on the green itself is too faint to read).
    const float d = hint->size.x;
    px::GameObject& tag = node(engine, "HintPriceTag", hint, {0, -d * 0.42f, 0}, {d * 0.62f, d * 0.34f});
    auto& tagImage = tag.addComponent<px::Image>();
    tagImage.color = px::Color::bytes(28, 84, 40);
    tagImage.cornerRadius = 0.5f;
    label(engine, "HintPrice", &tag, {0, 0, 0}, {d * 0.6f, d * 0.34f}, std::to_string(UIGame::kHintPrice), d * 24.f,
          kWhite, true);
  }
  control(engine, layout.shuffleAnchor, "ShuffleButton", "icon_shuffle", "Change_click", [&ui] { ui.Change_click(); },
          "button_round_blue");
  control(engine, layout.shareAnchor, "ShareButton", "icon_share", "ShareLevel_click",
          [&ui] { ui.ShareLevel_click(); });
  control(engine, layout.helpAnchor, "HelpFromFriendsButton", "icon_help", "HelpFromFriends_click",
          [&ui] { ui.HelpFromFriends_click(); });
  control(engine, layout.rewardAnchor, "RewardPanelButton", "icon_gift", "ShowRewardPanel",
          [&ui] { ui.ShowRewardPanel(); }, "button_round_green");

  if (layout.nextLevelButton) {
    px::Button* b = layout.nextLevelButton->getComponent<px::Button>();
    if (!b) b = &layout.nextLevelButton->addComponent<px::Button>();
    b->bind("NextLevel_click", [&ui] { ui.NextLevel_click(); });
  }
  if (px::GameObject* close = control(engine, layout.winCloseAnchor, "CloseLevelButton", "icon_levels",
                                     "CloseLevel_click", [&ui] { ui.CloseLevel_click(); }, "button_round_red"))
    menu::asBack(*close);
  if (px::GameObject* a = layout.newSesionCloseAnchor) {
    menu::asBack(wideButton(engine, a, "CloseNewSesionButton", {0, 0, 0}, sizeOf(a), "button_green", "ادامه",
                            "CloseNewSesionPanel_click", [&ui] { ui.CloseNewSesionPanel_click(); }));
  }

  buildSettingPanel(engine, ui, parent, layout.settingsAnchor);
  buildRewardCard(engine, ui, layout);
  buildRateUsCard(engine, ui, layout);

  // The notice of a share, just under the top bar, over the panels too (friends can be asked
  // for help while the win panel is up).
  px::Text& notice = label(engine, "Notice", parent, {0, 3.45f, 0}, {4.6f, 0.9f}, "", 28, kWhite, true);
  notice.sortingOrder = kNoticeLayer;
  px::GameObject& band = node(engine, "NoticeBand", &notice.gameObject(), {0, 0, 0}, {4.9f, 1.05f});
  auto& bandImg = image(band, "", px::Color{0.1f, 0.08f, 0.2f, 0.82f});
  bandImg.cornerRadius = 0.3f;
  bandImg.sortingOrder = kNoticeLayer - 1;
  notice.gameObject().setActive(false);
  ui.notice = &notice;
  return ui;
}

}  // namespace pellix
