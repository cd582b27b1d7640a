// The game screen's coin counter and its payouts: a win, a reward, a season's end.
#include <algorithm>

#include "coins/counter.h"
#include "coins/reward_timer.h"
#include "coins/wallet.h"
#include "game/game_manager.h"
#include "platform/engine.h"
#include "platform/log.h"
#include "platform/tween.h"
#include "puzzle/progress.h"
#include "puzzle/rules.h"

namespace pellix {
namespace {

constexpr int kRewardCoins = 100;   // 25 coins of 4

}  // namespace

int GameManager::getCoins() const { return coins::balance(engine().settings()); }

void GameManager::ChangeCoins(int coinValue) {
  coins::add(engine().settings(), coinValue);
  LoadCoins();
}

void GameManager::LoadCoins() {
  coins::show(coinText, coinsOnTheWay);
  startRoutine(LoadCoinsColorChange());
}

px::Routine GameManager::LoadCoinsColorChange() { return coins::flash(coinText, pellix); }

void GameManager::PayIn(int coinValue) { coinsOnTheWay += coins::add(engine().settings(), coinValue); }

void GameManager::FlyCoin(const coins::CoinFlight& f) {
  px::Ref<GameManager> self(this);
  coins::fly(engine(), coinTemplate, f, coinPanel, px::ObjRef(&gameObject()), [self](int value) {
    GameManager* gm = self.get();
    if (!gm) return;
    gm->coinsOnTheWay = std::max(0, gm->coinsOnTheWay - value);
    gm->LoadCoins();
  });
}

px::Routine GameManager::CalculateCoins() {
  const int maxLevelFinished = progress::maxLevel(engine().settings());
  px::log::line(std::to_string(levelID) + "|max:" + std::to_string(maxLevelFinished));
  // Stored in the same frame as the level numbers the win raises, so the two are written together.
  const WinCoins due = WinCoinsDue(maxLevelFinished);
  PayIn(due.level + due.season);
  if (levelID >= maxLevelFinished) {
    const int result = due.level;
    if (px::Text* t = winCoinText.get()) t->text = std::to_string(result);
    co_await px::WaitSeconds{1.0};
    double delay = 0.2;
    co_await px::WaitSeconds{0.5};
    PlaySound("Coin");
    for (int i = 0; i < result; ++i) {
      FlyCoin(coins::payoutFlight(winPanel.get(), delay, 0.8, "Bonous", 1));
      delay += 0.1;
      co_await px::WaitSeconds{0.1};
    }
    co_await px::WaitSeconds{1.0};
  } else {
    // assign(1, ..): GCC 12 raises a false -Wrestrict on a one-letter literal at -O2.
    if (px::Text* t = winCoinText.get()) t->text.assign(1, '0');
    co_await px::WaitSeconds{1.0};
  }
  RevealNextLevelButton();
  co_await px::WaitSeconds{1.0};
  if (!isOnline) {
    SesionFinished = false;
    if (due.season > 0) {
      PlaySound("Win");
      // One panel at a time: the season panel takes the win panel's place until it is closed.
      px::setShown(winPanel, false);
      px::setShown(newSesionPanel, true);
      startRoutine(AddNewSesionCoins());
      SesionFinished = true;
    }
  }
  winPanelPlaying = false;
}

void GameManager::RevealNextLevelButton(float depth) {
  // The completion flow set its scale to 0 when the win panel appeared.
  if (px::GameObject* b = nextLevelBTN.get()) {
    px::TweenSystem& tw = engine().tweens();
    tw.scale(*b, {1, 1, depth}, 0.5);
    tw.rotate(*b, 180, 1.0).setLoops(2, true);
  }
}

px::Routine GameManager::AddRewardCoins() {
  double delay = 0.1;
  co_await px::WaitSeconds{0.5};
  PlaySound("Bonous");
  for (int i = 0; i < 25; ++i) {
    FlyCoin(coins::payoutFlight(rewardPanel.get(), delay, 0.8, "Coin", 4));
    delay += 0.01;
    co_await px::WaitSeconds{0.1};
  }
}

px::Routine GameManager::AddNewSesionCoins() {
  double delay = 0.1;
  co_await px::WaitSeconds{1.0};
  PlaySound("Bonous");
  for (int i = 0; i < 10; ++i) {
    FlyCoin(coins::payoutFlight(newSesionPanel.get(), delay, 0.7, "Coin", 5));
    delay += 0.01;
    co_await px::WaitSeconds{0.1};
  }
}

void GameManager::EarnReward() {
  PayIn(kRewardCoins);
  startRoutine(AddRewardCoins());
  px::Engine& engine = this->engine();
  engine.settings().setString(keys::kRewardTime, engine.now().addHours(6).toString());
}

}  // namespace pellix
