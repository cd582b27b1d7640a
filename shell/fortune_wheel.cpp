#include "shell/fortune_wheel.h"

#include "coins/counter.h"
#include "coins/wallet.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "kit/menu_kit.h"
#include "kit/transition_page.h"
#include "kit/sound_manager.h"
#include "shell/ui_velora.h"
#include "shell/shell_screens.h"
#include "shell/shell_settings.h"

namespace pellix {

void FortuneWheelManager::awake() {
  CurrentCoinsAmount = PreviousCoinsAmount = coins::stored(engine().settings());
  if (px::Text* t = CurrentCoinsText.get()) t->text = std::to_string(CurrentCoinsAmount);
  audio = gameObject().getComponent<px::SoundSource>();
}

void FortuneWheelManager::TurnWheel() {
  _currentLerpRotationTime = 0;
  _sectorsAngles = {30, 60, 90, 120, 150, 180, 210, 240, 270, 300, 330, 360};
  const int index = engine().random().range(0, 12);
  _finalAngle = -(_sectorsAngles[static_cast<std::size_t>(index)] + 1800.f);
  _isStarted = true;
  PreviousCoinsAmount = CurrentCoinsAmount;
  startRoutine(HideCoinsDelta());
  startRoutine(UpdateCoinsAmount());
  // The sound starts with the wheel's first move past an edge (see tick).
  if (px::GameObject* c = Circle.get()) _tickAngle = c->localRotation();
}

int FortuneWheelManager::SectorEdgesBetween(float fromAngle, float toAngle) {
  const auto edgesBelow = [](float a) { return std::floor((static_cast<double>(a) - 15.0) / 30.0); };
  return static_cast<int>(std::abs(edgesBelow(toAngle) - edgesBelow(fromAngle)));
}

void FortuneWheelManager::tick(float angle) {
  const int passed = SectorEdgesBetween(_tickAngle, angle);
  _tickAngle = angle;
  if (passed == 0) return;
  // Effects are off: silent, as every effect is.
  if (SoundManager* sm = SoundManager::instance.get(engine()); sm && !sm->SoundEffectsON) return;
  // One tick even when a long frame passed several edges: piled up in one frame they would only
  // sound as one louder click.
  if (px::SoundSource* a = audio.get()) a->play();
}

float FortuneWheelManager::SmoothStep(float t) {
  const float e = t * t * t * (6 * t * t - 15 * t + 10);
  return std::clamp(e, 0.f, 1.f);
}

void FortuneWheelManager::update(float dt) {
  if (px::Button* b = TurnButton.get()) {
    auto* img = b->gameObject().getComponent<px::Image>();
    // Only the alpha: the picture keeps its tint.
    if (_isStarted) {
      b->interactable = false;
      if (img) img->color.a = 0.5f;
    } else if (img) {
      img->color.a = 1;
    }
  }
  if (!_isStarted) return;
  _currentLerpRotationTime += dt;
  if (_currentLerpRotationTime > kTurnSeconds) {
    _currentLerpRotationTime = static_cast<float>(kTurnSeconds);
    _startAngle = std::fmod(_finalAngle, 360.f);
    GiveAwardByAngle();
    if (px::SoundSource* a = audio.get()) a->stop();
    invoke("GoFirstScene", kPrizeSeconds, [this] { GoFirstScene(); });
    coins::store(engine().settings(), CurrentCoinsAmount);
    _isStarted = false;
  }
  const float e = SmoothStep(_currentLerpRotationTime / static_cast<float>(kTurnSeconds));
  const float angle = _startAngle + (_finalAngle - _startAngle) * e;
  if (px::GameObject* c = Circle.get()) c->setLocalRotation(angle);
  tick(angle);
}

int FortuneWheelManager::PrizeForAngle(int angle) {
  switch (angle) {
    case -30: return 200;
    case -60: return 100;
    case -90: return 50;
    case -120: return 100;
    case -150: return 200;
    case -180: return 50;
    case -210: return 300;
    case -240: return 50;
    case -270: return 200;
    case -300: return 100;
    case -330: return 50;
    case 0: return 100;
    default: return 50;
  }
}

void FortuneWheelManager::GiveAwardByAngle() {
  engine().settings().setString(keys::kSpinner, engine().now().toString());
  UIVelora::haveGift(engine()) = false;
  RewardCoins(PrizeForAngle(static_cast<int>(_startAngle)));
}

void FortuneWheelManager::RewardCoins(int awardCoins) {
  CurrentCoinsAmount = coins::addClamped(CurrentCoinsAmount, awardCoins);
  if (px::Text* t = CoinsDeltaText.get()) {
    t->text = '+';
    t->text += std::to_string(awardCoins);
    t->gameObject().setActive(true);
  }
  menu::playSound(engine(), "Coin");
  startRoutine(UpdateCoinsAmount());
}

px::Routine FortuneWheelManager::HideCoinsDelta() {
  co_await px::WaitSeconds{1.0};
  if (px::Text* t = CoinsDeltaText.get()) t->gameObject().setActive(false);
}

px::Routine FortuneWheelManager::UpdateCoinsAmount() {
  double elapsed = 0;
  while (elapsed < kCountSeconds) {
    const double k = std::clamp(elapsed / kCountSeconds, 0.0, 1.0);
    const double from = PreviousCoinsAmount, to = CurrentCoinsAmount;
    const double shown = std::floor(from + (to - from) * k);
    if (px::Text* t = CurrentCoinsText.get()) t->text = std::to_string(static_cast<long long>(shown));
    elapsed += engine().deltaTime();
    co_await px::EndOfFrame{};
  }
  PreviousCoinsAmount = CurrentCoinsAmount;
  if (px::Text* t = CurrentCoinsText.get()) t->text = std::to_string(CurrentCoinsAmount);
}

void FortuneWheelManager::GoFirstScene() { menu::switchTo(engine(), screens::kHome); }

FortuneWheelManager& buildSpinnerScreen(px::Engine& engine) {
  addSoundManager(engine);
  menu::background(engine, "home_bg", px::Color::bytes(96, 72, 170));
  const px::Color white = px::Color::bytes(255, 255, 255);

  px::GameObject& ribbon = menu::image(engine, nullptr, "TitleRibbon", {0, 3.55f, 0}, {3.8f, 0.95f}, "ribbon",
                                       px::Color::bytes(230, 90, 90));
  menu::text(engine, &ribbon, "Title", {0, 0.08f, 0}, {3.2f, 0.7f}, "گردونه شانس", 52, white).bold = true;

  px::Text& balance = coins::addCounter(engine, {-1.45f, 4.45f}, "CurrentCoinsText").text;
  // Beside the balance it adds to.
  px::Text& delta = menu::text(engine, nullptr, "CoinsDeltaText", {0.6f, 4.45f, 0}, {1.6f, 0.7f}, "", 58,
                               px::Color::bytes(2, 135, 0));
  delta.bold = true;
  delta.gameObject().setActive(false);

  px::GameObject& wheel = menu::image(engine, nullptr, "Circle", {0, -0.1f, 0}, {4.8f, 4.8f}, "fortune_wheel",
                                      px::Color::bytes(250, 200, 90));
  menu::image(engine, nullptr, "Pointer", {0, 2.62f, 0}, {0.72f, 0.9f}, "fortune_pointer", px::Color::bytes(220, 50, 50))
      .getComponent<px::Image>()
      ->sortingOrder = 10;

  px::GameObject& managerObj = engine.createObject("FortuneWheelManager");
  auto& spin = managerObj.addComponent<px::SoundSource>();
  spin.clip = "tap";
  spin.loop = false;
  auto& wm = managerObj.addComponent<FortuneWheelManager>();
  FortuneWheelManager* w = &wm;
  wm.Circle = &wheel;
  wm.CoinsDeltaText = &delta;
  wm.CurrentCoinsText = &balance;

  px::GameObject& turn = menu::button(engine, nullptr, "TurnButton", {0, -3.35f, 0}, {3.3f, 1.1f}, "button_green",
                                      px::Color::bytes(80, 190, 100), "TurnWheel", [w] { w->TurnWheel(); });
  menu::text(engine, &turn, "TurnText", {0, 0.04f, 0}, {2.8f, 0.8f}, "بچرخون!", 52, white).bold = true;
  wm.TurnButton = turn.getComponent<px::Button>();
  menu::asBack(menu::button(engine, nullptr, "Back", {2.2f, 4.45f, 0}, {0.8f, 0.8f}, "button_round_red",
                            px::Color::bytes(220, 70, 60), "GoFirstScene", [w] { w->GoFirstScene(); }, "icon_back"));

  addFadeOverlay(engine);
  return wm;
}

}  // namespace pellix
