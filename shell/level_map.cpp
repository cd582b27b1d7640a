#include "shell/level_map.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "puzzle/progress.h"
#include "board/palette.h"
#include "coins/main_manager.h"
#include "platform/log.h"
#include "platform/tween.h"
#include "kit/keyboard_nav.h"
#include "kit/menu_kit.h"
#include "kit/sound_manager.h"
#include "kit/transition_page.h"
#include "game/game_screen.h"
#include "shell/shell_screens.h"

namespace pellix {

px::Registration<levelmanager> levelmanager::Instance;

void levelmanager::awake() { Instance.offer(this); }

void levelmanager::onDestroy() {
  Instance.clear(this);
}

void levelmanager::start() {
  maxLevel = LoadLevelNumber("MaxLevel");
  priviuseLevel = LoadLevelNumber("PriviuseLevel");
  SetLvlPositions();
  DrawLevels("bottom", true);
}

int levelmanager::LoadLevelNumber(const std::string& levelType) {
  const int v = levelType == "MaxLevel" ? progress::maxLevel(engine().settings()) : progress::storedLevel(engine().settings());
  return v < 2 ? 1 : v;
}

void levelmanager::SetLvlPositions() {
  px::GameObject* panel = levelsPanel.get();
  if (!panel) return;
  for (std::size_t k = 0; k < panel->childCount() && k < lvlpoints.size(); ++k) {
    const px::Vec3 p = panel->child(k)->position();
    lvlpoints[k] = {p.x, p.y};
  }
}

void levelmanager::DrawLevels(const std::string& loadFrom, bool firsttime) {
  if (firsttime) {
    // A stored level beyond the last season opens the last one.
    const long long s = (static_cast<long long>(priviuseLevel) + kLevelsPerSesion - 1) / kLevelsPerSesion;
    sesion = static_cast<int>(std::clamp<long long>(s, 1, kLastSesion));
  }
  if (px::Text* t = sesionText.get()) t->text = "فصل " + std::to_string(sesion);
  px::setShown(previousArrow, sesion > 1);
  px::setShown(nextArrow, sesion < kLastSesion);
  px::GameObject* panel = levelsPanel.get();
  if (!panel) return;
  px::TweenSystem& tweens = engine().tweens();
  for (std::size_t k = 0; k < panel->childCount() && k < lvlpoints.size(); ++k) {
    px::GameObject& btn = *panel->child(k);
    const int n = kLevelsPerSesion * (sesion - 1) + 1 + static_cast<int>(k);
    const double t = 0.5 + 0.02 * static_cast<double>(k);
    std::size_t picture = 1;
    std::string number;
    if (n == priviuseLevel || n == maxLevel) {
      picture = 2;
      number = std::to_string(n);
    } else if (n < maxLevel) {
      picture = 0;
      number = std::to_string(n);
    }
    if (auto* img = btn.getComponent<px::Image>()) img->picture = levelImage[picture];
    // The keyboard's first Tab goes to the level to play next, not to the way home.
    if (n == priviuseLevel) {
      if (KeyboardNav* nav = KeyboardNav::Instance.get(engine())) nav->firstFocus = &btn;
    }
    if (px::GameObject* label = btn.child(0)) {
      if (auto* text = label->getComponent<px::Text>()) text->text = number;
    }
    if (loadFrom == "bottom") btn.setPosition({0, -8, 0});
    else if (loadFrom == "left") btn.setPosition({5, -4, 0});
    else if (loadFrom == "right") btn.setPosition({-5, -4, 0});
    tweens.killTarget(btn.key());
    btn.setLocalRotation(0);
    tweens.move(btn, {lvlpoints[k].x, lvlpoints[k].y, 0}, t).setEase(px::Ease::OutBack);
    tweens.rotate(btn, 180, t / 2).setLoops(2, true);
  }
}

void levelmanager::ChangeRandomBackground() {
  MyColors* palette = MyColors::Instance.get(engine());
  if (!palette) return;
  if (px::Image* img = backTexture.get()) img->picture = palette->GetTexture();
  engine().camera().background = palette->GetColor();
}

px::Routine levelmanager::SwipePermission() {
  co_await px::WaitSeconds{kSwipePause};
  canSwipe = true;
}

void levelmanager::changeSesion(int step) {
  if (!canSwipe) return;
  // Before the first season or past the last there is nothing to show: the page stays as it is.
  if ((step < 0 && sesion <= 1) || (step > 0 && sesion >= kLastSesion)) return;
  menu::playSound(engine(), "Tap");
  if (MyColors* palette = MyColors::Instance.get(engine())) {
    if (step > 0) palette->increaseCounter();
    else palette->decreaseCounter();
  }
  ChangeRandomBackground();
  canSwipe = false;
  if (step > 0 && sesion < kLastSesion) ++sesion;
  if (step < 0 && sesion > 1) --sesion;
  // The next season comes in from the right and flies left; the previous one from the left.
  DrawLevels(step > 0 ? "left" : "right", false);
  startRoutine(SwipePermission());
}

void levelmanager::ShowLocked() {
  menu::playSound(engine(), "Tap");
  px::setShown(lockedPlate, true);
  cancelInvoke("HideLocked");
  invoke("HideLocked", kNoticeSeconds, [this] { px::setShown(lockedPlate, false); });
}

void levelmanager::nextSesion() { changeSesion(+1); }

void levelmanager::priviuseSesion() { changeSesion(-1); }

void levelbtn::level_click() {
  px::GameObject* label = gameObject().child(0);
  px::Text* text = label ? label->getComponent<px::Text>() : nullptr;
  if (!text || text->text.empty()) {
    if (levelmanager* map = levelmanager::Instance.get(engine())) map->ShowLocked();
    return;
  }
  int level = 0;
  const std::string& s = text->text;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), level);
  if (ec != std::errc() || end != s.data() + s.size() || level < 1) {
    px::log::line("Level button without a level number: " + s);
    return;
  }
  menu::playSound(engine(), "Tap");
  progress::chooseLevel(engine().settings(), level);
  menu::fadeTo(engine(), screens::kGame);
}

void levelDrag::awake() {
  auto* area = gameObject().getComponent<px::DragArea>();
  if (!area) area = &gameObject().addComponent<px::DragArea>();
  px::Ref<levelDrag> self(this);
  area->onEndDrag = [self](px::Vec2 press, px::Vec2 current) {
    if (levelDrag* d = self.get()) d->OnEndDrag(press, current);
  };
}

void levelDrag::OnEndDrag(px::Vec2 press, px::Vec2 current) {
  const float d = press.x - current.x;
  levelmanager* map = levelmanager::Instance.get(engine());
  if (!map) return;
  if (d > kSwipePixels) map->nextSesion();
  else if (d < -kSwipePixels) map->priviuseSesion();
}

void UILevels::NextLevels() {
  if (levelmanager* map = levelmanager::Instance.get(engine())) map->nextSesion();
  menu::playSound(engine(), "Tap");
}

void UILevels::PriviuseLevels() {
  if (levelmanager* map = levelmanager::Instance.get(engine())) map->priviuseSesion();
  menu::playSound(engine(), "Tap");
}

void UILevels::Back_click() {
  menu::fadeTo(engine(), screens::kHome);
  menu::playSound(engine(), "Tap");
}

levelmanager& buildLevelMap(px::Engine& engine) {
  addSoundManager(engine);

  px::GameObject& paletteObj = engine.createObject("MyColors");
  auto& palette = paletteObj.addComponent<MyColors>();

  px::GameObject& bg = menu::background(engine, palette.GetTexture(), px::Color::bytes(120, 170, 220));
  auto* bgImage = bg.getComponent<px::Image>();
  // The palette's pictures may not be packaged yet; keep the flat colour then.
  if (!menu::hasPicture(palette.GetTexture())) bgImage->picture.clear();

  px::GameObject& managerObj = engine.createObject("levelmanager");
  auto& map = managerObj.addComponent<levelmanager>();
  map.backTexture = bgImage;

  // The top bar: the balance on the left, the way home on the right; the title below them.
  addBalanceDisplay(engine, {-1.45f, 4.45f});
  px::GameObject& ribbon = menu::image(engine, nullptr, "SesionRibbon", {0, 3.6f, 0}, {3.6f, 0.9f}, "ribbon",
                                       px::Color::bytes(230, 90, 90));
  auto& title = menu::text(engine, &ribbon, "sesionText", {0, 0.08f, 0}, {3.2f, 0.7f}, "", 56,
                           px::Color::bytes(255, 255, 255));
  title.bold = true;
  map.sesionText = &title;

  // The swipe area holds the buttons, so a drag that starts on a button still swipes.
  px::GameObject& swipe = engine.createObject("SwipeArea");
  swipe.setLocalPosition({0, -0.2f, 0});
  swipe.size = {menu::kViewWidth, 6.6f};
  swipe.addComponent<px::DragArea>();
  swipe.addComponent<levelDrag>();

  px::GameObject& panel = engine.createObject("levelsPanel", &swipe);
  map.levelsPanel = &panel;
  // Five rows of five, level 1 top right: the interface reads right to left.
  for (int k = 0; k < levelmanager::kLevelsPerSesion; ++k) {
    const int row = k / 5, col = k % 5;
    px::GameObject& btn = menu::image(engine, &panel, "Level" + std::to_string(k + 1),
                                      {1.96f - 0.98f * static_cast<float>(col), 2.45f - 1.12f * static_cast<float>(row), 0},
                                      {0.9f, 0.9f}, "level_locked", px::Color::bytes(255, 255, 255, 160));
    auto& lb = btn.addComponent<levelbtn>();
    // The number text is the button's first child.
    auto& number = menu::text(engine, &btn, "Number", {0, 0.02f, 0}, {0.8f, 0.5f}, "", 40,
                              px::Color::bytes(90, 60, 20));
    number.bold = true;
    px::Ref<levelbtn> ref(&lb);
    btn.addComponent<px::Button>().bind("level_click", [ref] {
      if (levelbtn* b = ref.get()) b->level_click();
    });
  }

  px::GameObject& uiObj = engine.createObject("UILevels");
  auto& ui = uiObj.addComponent<UILevels>();
  UILevels* u = &ui;
  map.nextArrow = &menu::button(engine, nullptr, "NextLevels", {-1.7f, -4.05f, 0}, {1.0f, 1.0f},
                                "button_round_green", px::Color::bytes(80, 190, 100), "NextLevels",
                                [u] { u->NextLevels(); }, "icon_next");
  map.previousArrow = &menu::button(engine, nullptr, "PriviuseLevels", {1.7f, -4.05f, 0}, {1.0f, 1.0f},
                                    "button_round_green", px::Color::bytes(80, 190, 100), "PriviuseLevels",
                                    [u] { u->PriviuseLevels(); }, "icon_back");
  // Between the arrows, on a light plate so it reads on every background.
  px::GameObject& plate = menu::image(engine, nullptr, "LockedNotice", {0, -3.35f, 0}, {4.6f, 0.5f}, "",
                                      px::Color::bytes(255, 248, 232, 230));
  plate.getComponent<px::Image>()->cornerRadius = 0.5f;
  map.lockedNotice = &menu::text(engine, &plate, "LockedText", {0, 0, 0}, {4.3f, 0.42f}, levelmanager::kLockedText, 24,
                                 px::Color::bytes(150, 30, 30));
  map.lockedNotice->bold = true;
  map.lockedPlate = &plate;
  plate.setActive(false);
  menu::asBack(menu::button(engine, nullptr, "Back", {2.2f, 4.45f, 0}, {0.8f, 0.8f}, "button_round_red",
                            px::Color::bytes(220, 70, 60), "Back_click", [u] { u->Back_click(); }, "icon_home"));

  addFadeOverlay(engine);
  return map;
}

}  // namespace pellix
