#include <algorithm>

#include "platform/engine.h"
#include "platform/tween.h"
#include "puzzle/game_manager.h"
#include "kit/transition_page.h"

namespace pellix {

void GameManager::Win() {
  if (isOnline) {
    // The match's next poll turns into the win report.
    isOnlineWin = true;
    ClaimWinOnline();
    return;
  }
  isPlaying = false;
  winPanelPlaying = true;
  startRoutine(ShowWin());
}

px::Routine GameManager::ShowWin() {
  co_await px::WaitSeconds{0.7};
  px::Settings& s = px::engine().settings();
  s.setString("PriviuseLevelFinded", "");
  s.setInt("PriviuseLevelFindedID", 0);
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

void GameManager::CalculateLevelNumbers() {
  px::Settings& s = px::engine().settings();
  // Below zero counts as no level yet, or each win would climb one step towards level 1.
  const int p = std::max(0, s.getInt("PriviuseLevel", 0));
  const int m = s.getInt("MaxLevel", 0);
  if (p >= maxLevel) return;
  s.setInt("PriviuseLevel", p + 1);
  if (p >= m) s.setInt("MaxLevel", p + 1);
}

px::Routine GameManager::NextLevel() {
  if (px::Animator* a = winPanelAnimation.get()) a->setBool("goDown", true);
  co_await px::WaitSeconds{1.0};
  px::TweenSystem& tw = px::engine().tweens();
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
  const std::string next = SesionFinished ? "levels" : "Offline";
  TransitionPage::FadeTo(next);
}

void GameManager::ShowRandomCharachter() {
  std::vector<std::string> candidates;
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < cols; ++c) {
      const auto ri = static_cast<std::size_t>(r), ci = static_cast<std::size_t>(c);
      if (myAnswer[ri][ci] == "1") candidates.push_back(std::to_string(r) + "|" + std::to_string(c) + "|" + answer[ri][ci]);
    }
  }
  if (candidates.empty()) return;
  ClearNewAnswer();
  const int count = static_cast<int>(candidates.size());
  // The last candidate is drawn only when it is the only one.
  const int pick = count == 1 ? 0 : px::engine().random().range(0, count - 1);
  const std::string& chosen = candidates[static_cast<std::size_t>(pick)];
  const std::size_t a = chosen.find('|');
  const std::size_t b = chosen.find('|', a + 1);
  const auto r = static_cast<std::size_t>(std::stoi(chosen.substr(0, a)));
  const auto c = static_cast<std::size_t>(std::stoi(chosen.substr(a + 1, b - a - 1)));
  myAnswer[r][c] = chosen.substr(b + 1);
  newAnswer[r][c] = 1;
  DrawTable(false);
  PlaySound("Tap");
  if (CheckWin()) Win();
}

}  // namespace pellix
