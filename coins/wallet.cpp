// The coin wallet of the game screen, the coin flights and the payouts.
#include <algorithm>

#include "board/palette.h"
#include "coins/counter.h"
#include "platform/engine.h"
#include "platform/log.h"
#include "platform/tween.h"
#include "puzzle/game_manager.h"

namespace pellix {

int GameManager::getCoins() const { return coins::balance(); }

void GameManager::ChangeCoins(int coinValue) {
  coins::add(coinValue);
  LoadCoins();
}

void GameManager::LoadCoins() {
  coins::show(coinText);
  startRoutine(LoadCoinsColorChange());
}

px::Routine GameManager::LoadCoinsColorChange() { return coins::flash(coinText, pellix); }

void GameManager::FlyCoin(const CoinFlight& f) {
  if (!coinTemplate) return;
  px::Engine& engine = px::engine();
  px::GameObject& coin = engine.instantiate(coinTemplate, f.parent, {0, 0, 0});
  coin.setPosition({0, 0, 0});
  coin.setLocalScale({0, 0, 0});
  px::TweenSystem& tw = engine.tweens();
  tw.scale(coin, {2, 2, 0}, 0.5);
  tw.scale(coin, {1, 1, 0}, f.shrinkDuration).setDelay(f.shrinkDelay);
  tw.rotate(coin, 180, 1.0).setLoops(2, true).setDelay(f.spinDelay);
  const px::Vec3 target = coinPanel ? coinPanel->position() : px::Vec3{};
  px::ObjRef self(&gameObject());
  px::ObjRef coinRef(&coin);
  tw.move(coin, {target.x + f.targetOffsetX, target.y, 0}, f.flightDuration)
      .setEase(f.flightEase)
      .setDelay(f.flightDelay)
      .onComplete([self, coinRef, sound = f.landingSound, value = f.value] {
        // A coin pays only on landing, and only while its screen is still up.
        if (!self) return;
        PlaySound(sound);
        if (px::GameObject* c = coinRef.get()) px::engine().destroy(*c);
        if (auto* gm = self->getComponent<GameManager>()) gm->ChangeCoins(value);
      });
}

namespace {

CoinFlight payoutFlight(px::GameObject* parent, double d, double flight, const char* sound, int value) {
  CoinFlight f;
  f.parent = parent;
  f.shrinkDuration = 1.5;
  f.shrinkDelay = d;
  f.spinDelay = d;
  f.targetOffsetX = -0.7f;
  f.flightDuration = flight;
  f.flightEase = px::Ease::InExpo;
  f.flightDelay = d;
  f.landingSound = sound;
  f.value = value;
  return f;
}

}  // namespace

px::Routine GameManager::CalculateCoins() {
  const int maxLevelFinished = px::engine().settings().getInt("MaxLevel", 0);
  px::log::line(std::to_string(levelID) + "|max:" + std::to_string(maxLevelFinished));
  if (levelID >= maxLevelFinished) {
    int result = 0;
    for (const auto& row : answer) result += static_cast<int>(std::count_if(row.begin(), row.end(), [](const std::string& c) { return !c.empty(); }));
    if (px::Text* t = winCoinText.get()) t->text = std::to_string(result);
    co_await px::WaitSeconds{1.0};
    double delay = 0.2;
    co_await px::WaitSeconds{0.5};
    PlaySound("Coin");
    for (int i = 0; i < result; ++i) {
      FlyCoin(payoutFlight(winPanel.get(), delay, 0.8, "Bonous", 1));
      delay += 0.1;
      co_await px::WaitSeconds{0.1};
    }
    co_await px::WaitSeconds{1.0};
  } else {
    // assign(1, ..): GCC 12 raises a false -Wrestrict on a one-letter literal at -O2.
    if (px::Text* t = winCoinText.get()) t->text.assign(1, '0');
    co_await px::WaitSeconds{1.0};
  }
  if (px::GameObject* b = nextLevelBTN.get()) {
    px::TweenSystem& tw = px::engine().tweens();
    tw.scale(*b, {1, 1, 0}, 0.5);
    tw.rotate(*b, 180, 1.0).setLoops(2, true);
  }
  co_await px::WaitSeconds{1.0};
  if (!isOnline) {
    SesionFinished = false;
    if (levelID % 25 == 0 && levelID >= maxLevelFinished) {
      PlaySound("Win");
      if (px::GameObject* p = newSesionPanel.get()) p->setActive(true);
      startRoutine(AddNewSesionCoins());
      SesionFinished = true;
    }
  }
  winPanelPlaying = false;
}

px::Routine GameManager::AddRewardCoins() {
  double delay = 0.1;
  co_await px::WaitSeconds{0.5};
  PlaySound("Bonous");
  for (int i = 0; i < 25; ++i) {
    FlyCoin(payoutFlight(rewardPanel.get(), delay, 0.8, "Coin", 4));
    delay += 0.01;
    co_await px::WaitSeconds{0.1};
  }
}

px::Routine GameManager::AddNewSesionCoins() {
  double delay = 0.1;
  co_await px::WaitSeconds{1.0};
  PlaySound("Bonous");
  for (int i = 0; i < 10; ++i) {
    FlyCoin(payoutFlight(newSesionPanel.get(), delay, 0.7, "Coin", 5));
    delay += 0.01;
    co_await px::WaitSeconds{0.1};
  }
}

void GameManager::EarnReward() {
  startRoutine(AddRewardCoins());
  px::Engine& engine = px::engine();
  engine.settings().setString("RewardTime", engine.now().addHours(6).toString());
}

}  // namespace pellix
