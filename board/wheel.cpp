// The letter wheel of the game screen controller.
#include "platform/engine.h"
#include "platform/log.h"
#include "platform/tween.h"
#include "platform/utf8.h"
#include "platform/widgets.h"
#include "puzzle/game_manager.h"

namespace pellix {

void GameManager::DrawBtn() {
  px::GameObject* panel = btnPanel.get();
  if (!panel) return;
  const std::u16string letters = px::utf8::toU16(btnsText);
  for (const char16_t unit : letters) {
    px::GameObject& b = px::engine().instantiate(letterButtonTemplate, panel, {0, -6, 0});
    if (px::GameObject* label = b.child(0)) {
      if (auto* t = label->getComponent<px::Text>()) t->text = px::utf8::fromU16(std::u16string_view(&unit, 1));
    }
  }
}

void GameManager::SetBtnPositions() {
  // Layouts start at three letters; widened so that any size in a record reaches the check.
  const long long index = static_cast<long long>(levelHardnes) - 3;
  px::GameObject* panel = btnPanel.get();
  px::GameObject* start = startBtn.get();
  if (index < 0 || index >= static_cast<long long>(CirclePanel.size()) || !panel || !start) {
    px::log::line("No wheel layout for " + std::to_string(levelHardnes));
    return;
  }
  px::Engine& engine = px::engine();
  engine.instantiate(CirclePanel[static_cast<std::size_t>(index)], panel->parent(), start->position());
  circlePoints.clear();
  if (px::GameObject* layout = engine.find("Circle_" + std::to_string(levelHardnes) + "(Clone)")) {
    for (px::GameObject* node : layout->activeDescendants()) circlePoints.emplace_back(node);
  }
  const std::size_t letters = px::utf8::units(btnsText);
  if (circlePoints.size() < letters) {
    px::log::line("Wheel layout " + std::to_string(levelHardnes) + " has " + std::to_string(circlePoints.size()) +
                  " points for " + std::to_string(letters) + " letters");
  }
  RandomCirclePoints();
  startRoutine(LoadBTNinNewPos(true));
}

void GameManager::RandomCirclePoints() {
  const int L = static_cast<int>(circlePoints.size());
  px::Random& rnd = px::engine().random();
  for (int i = 1; i < L; ++i) {
    const int a = L - 2 < 1 ? 1 : rnd.range(1, L - 1);
    std::swap(circlePoints[static_cast<std::size_t>(i)], circlePoints[static_cast<std::size_t>(a)]);
  }
}

px::Routine GameManager::LoadBTNinNewPos(bool firstTime) {
  px::GameObject* panel = btnPanel.get();
  if (!panel) co_return;
  std::vector<px::ObjRef> nodes;
  for (px::GameObject* n : panel->activeDescendants()) nodes.emplace_back(n);
  if (firstTime) co_await px::WaitSeconds{1.0};
  std::size_t p = 0;
  for (const px::ObjRef& ref : nodes) {
    px::GameObject* node = ref.get();
    if (!node || node->name.find("BTN") == std::string::npos) continue;
    // Letters beyond the layout's points stay where they are.
    if (p >= circlePoints.size()) break;
    if (px::GameObject* point = circlePoints[p].get()) {
      const px::Vec3 to = point->position();
      px::Tween& t = px::engine().tweens().move(*node, {to.x, to.y, 0}, firstTime ? 0.8 : 0.6);
      t.setEase(firstTime ? px::Ease::InQuad : px::Ease::InOutBack);
    }
    ++p;
  }
}

}  // namespace pellix
