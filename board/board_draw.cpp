// Drawing the grid board of the game screen controller.
#include "platform/engine.h"
#include "platform/tween.h"
#include "platform/widgets.h"
#include "puzzle/game_manager.h"

namespace pellix {

void GameManager::DrawTable(bool firstTime) {
  // A first drawing still placing cells would add them beside the new board.
  stopRoutine(drawRoutine_);
  DestroyTable();
  SetCellSizePos();
  if (firstTime) SetTblPanelPos();
  drawRoutine_ = startRoutine(StartDrawTable(firstTime));
  if (isOnline) DrawOnlineTables(firstTime);
}

void GameManager::SetCellSizePos() {
  const int n = std::max(rows, cols);
  if (n <= 5) {
    squareSize = 100;
    squareDistance = 0.8f;
  } else if (n == 6) {
    squareSize = 86;
    squareDistance = 0.63f;
  } else if (n == 7) {
    squareSize = 85;
    squareDistance = 0.60f;
  } else if (n == 8) {
    squareSize = 77;
    squareDistance = 0.52f;
  } else {
    squareSize = 71;
    squareDistance = 0.48f;
  }
}

void GameManager::SetTblPanelPos() {
  px::GameObject* s = startSquare.get();
  if (!s) return;
  float shift = 0;
  switch (cols) {
    case 2: shift = 1.5f; break;
    case 3: shift = 1.0f; break;
    case 4: shift = 0.5f; break;
    case 5: shift = 0.1f; break;
    default: break;
  }
  px::Vec3 p = s->position();
  p.x += shift;
  s->setPosition(p);
}

px::Routine GameManager::StartDrawTable(bool firstTime) {
  px::GameObject* start = startSquare.get();
  if (!start || !tblPanel) co_return;
  const px::Vec3 p0 = start->position();
  float y = p0.y;
  if (rows <= 3) y = p0.y - squareDistance;
  else if (rows == 4) y = p0.y - 0.5f * squareDistance;
  else if (rows == 5) y = p0.y - 0.2f * squareDistance;
  px::Engine& engine = px::engine();
  for (int i = 0; i < rows; ++i) {
    float x = p0.x;
    for (int j = 0; j < cols; ++j) {
      const auto ri = static_cast<std::size_t>(i), ci = static_cast<std::size_t>(j);
      if (ri < myAnswer.size() && ci < myAnswer[ri].size() && !myAnswer[ri][ci].empty()) {
        if (firstTime) co_await px::WaitSeconds{0.05};
        px::GameObject* panel = tblPanel.get();
        if (!panel || ri >= myAnswer.size()) co_return;
        const std::string cell = myAnswer[ri][ci];
        const bool hidden = cell == "1";
        px::GameObject& g = engine.instantiate(hidden ? cellTemplateEmpty : cellTemplate, panel, {x, y, p0.z});
        if (!hidden) {
          if (px::GameObject* label = g.child(0)) {
            if (auto* t = label->getComponent<px::Text>()) t->text = cell;
          }
        }
        g.setLocalScale({0, 0, 0});
        const px::Vec3 full{squareSize, squareSize, 0};
        if (firstTime) engine.tweens().scale(g, full, 0.5);
        else g.setLocalScale(full);
        const std::uint8_t mark = newAnswer[ri][ci];
        if (mark == 2) engine.tweens().rotate(g, 50, 0.3).setLoops(2, true);
        if (mark == 1) {
          g.setPosition({0, -2, p0.z});
          engine.tweens().move(g, {x, y, 0}, 0.6).setEase(px::Ease::OutBack);
          engine.tweens().rotate(g, 180, 0.3).setLoops(2, true);
        }
      }
      x += squareDistance;
    }
    y -= squareDistance;
  }
  co_await px::NextFrame{};
}

void GameManager::DestroyTable() {
  if (px::GameObject* panel = tblPanel.get()) px::engine().destroyChildren(*panel);
}

}  // namespace pellix
