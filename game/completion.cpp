// Closing a won level: the win panel, the level numbers, and the way on.
#include "game/game_manager.h"
#include "game/game_screen.h"
#include "kit/menu_kit.h"
#include "kit/transition_page.h"
#include "platform/engine.h"
#include "platform/tween.h"
#include "puzzle/progress.h"

namespace pellix {

void GameManager::Win() {
  if (isOnline) {
    // The match's next poll turns into the win report.
    if (online.ClaimWinOnline) online.ClaimWinOnline();
    return;
  }
  // A level is won once: a word and a hint landing together must not start a second payout.
  if (!isPlaying) return;
  isPlaying = false;
  winPanelPlaying = true;
  startRoutine(ShowWin());
}

px::Routine GameManager::ShowWin() {
  if (isDaily) {
    startRoutine(ShowDailyWin());
    co_return;
  }
  co_await px::WaitSeconds{0.7};
  progress::clearSavedWords(engine().settings());
  PlaySound("Win");
  if (px::GameObject* p = winPanel.get()) p->setActive(true);
  PlaySound("HandShake");
  // Its first step reads "MaxLevel" before CalculateLevelNumbers raises it.
  startRoutine(CalculateCoins());
  CalculateLevelNumbers();
  if (px::GameObject* b = nextLevelBTN.get()) b->setLocalScale({0, 0, 0});
}

px::Routine GameManager::ShowLose() {
  co_await px::WaitSeconds{0.7};
  PlaySound("Lose");
  if (px::GameObject* p = losePanel.get()) p->setActive(true);
  if (px::GameObject* b = nextLevelBTN.get()) b->setLocalScale({0, 0, 0});
}

void GameManager::CalculateLevelNumbers() { progress::advanceAfterWin(engine().settings(), maxLevel); }

px::Routine GameManager::NextLevel() {
  // One way out: a second press while the board flies off would play the exit again.
  if (leavingLevel) co_return;
  leavingLevel = true;
  if (px::Animator* a = winPanelAnimation.get()) a->setBool("goDown", true);
  co_await px::WaitSeconds{1.0};
  // The card is off the screen by now; the panel goes for good before the board leaves.
  px::setShown(winPanel, false);
  px::setShown(newSesionPanel, false);
  px::TweenSystem& tw = engine().tweens();
  if (px::GameObject* b = btnPanel.get()) {
    const px::Vec3 p = b->position();
    tw.move(*b, {p.x, p.y - 10, 0}, 0.65).setEase(px::Ease::InCirc);
  }
  if (px::GameObject* t = tblPanel.get()) {
    const std::vector<px::GameObject*> nodes = t->activeDescendants();
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      const px::Vec3 p = nodes[i]->position();
      tw.move(*nodes[i], {p.x, p.y + 10, 0}, 0.8)
          .setEase(px::Ease::InBack)
          .setDelay(0.05 + 0.01 * static_cast<double>(i + 1));
    }
  }
  co_await px::WaitSeconds{1.0};
  if (isDaily) {
    menu::fadeTo(engine(), menu::Place::Home);
    co_return;
  }
  const std::string next = SesionFinished ? menu::screenOf(menu::Place::LevelMap) : std::string(screens::kGame);
  TransitionPage::FadeTo(engine(), next);
}

}  // namespace pellix
