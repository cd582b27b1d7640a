#include "board/board_draw.h"

#include <algorithm>

#include "platform/engine.h"
#include "platform/tween.h"
#include "platform/widgets.h"

namespace pellix::board {

CellLook cellLook(int rows, int cols) {
  const int n = std::max(rows, cols);
  if (n <= 5) return {100, 0.8f};
  if (n == 6) return {86, 0.63f};
  if (n == 7) return {85, 0.60f};
  if (n == 8) return {77, 0.52f};
  return {71, 0.48f};
}

float boardShift(int cols) {
  switch (cols) {
    case 2: return 1.5f;
    case 3: return 1.0f;
    case 4: return 0.5f;
    case 5: return 0.1f;
    default: return 0;
  }
}

float topRowY(float anchorY, int rows, float squareDistance) {
  if (rows <= 3) return anchorY - squareDistance;
  if (rows == 4) return anchorY - 0.5f * squareDistance;
  if (rows == 5) return anchorY - 0.2f * squareDistance;
  return anchorY;
}

px::Routine drawCells(px::Engine& engine, px::ObjRef panel, px::Vec3 topLeft, CellLook look, const LevelState* level, px::Prefab hidden,
                      px::Prefab letter, bool firstTime) {
  const int rows = level->rows, cols = level->cols;
  float y = topRowY(topLeft.y, rows, look.squareDistance);
  for (int i = 0; i < rows; ++i) {
    float x = topLeft.x;
    for (int j = 0; j < cols; ++j) {
      const auto ri = static_cast<std::size_t>(i), ci = static_cast<std::size_t>(j);
      const StrGrid& board = level->myAnswer;
      if (ri < board.size() && ci < board[ri].size() && !board[ri][ci].empty()) {
        if (firstTime) co_await px::WaitSeconds{0.05};
        px::GameObject* parent = panel.get();
        if (!parent || ri >= level->myAnswer.size()) co_return;
        const std::string cell = level->myAnswer[ri][ci];
        const bool isHidden = cell == "1";
        px::GameObject& g = engine.instantiate(isHidden ? hidden : letter, parent, {x, y, topLeft.z});
        if (!isHidden) {
          if (px::GameObject* label = g.child(0)) {
            if (auto* t = label->getComponent<px::Text>()) t->text = cell;
          }
        }
        g.setLocalScale({0, 0, 0});
        const px::Vec3 full{look.squareSize, look.squareSize, 0};
        if (firstTime) engine.tweens().scale(g, full, 0.5);
        else g.setLocalScale(full);
        const std::uint8_t mark = level->newAnswer[ri][ci];
        if (mark == 2) engine.tweens().rotate(g, 50, 0.3).setLoops(2, true);
        if (mark == 1) {
          g.setPosition({0, -2, topLeft.z});
          engine.tweens().move(g, {x, y, 0}, 0.6).setEase(px::Ease::OutBack);
          engine.tweens().rotate(g, 180, 0.3).setLoops(2, true);
        }
      }
      x += look.squareDistance;
    }
    y -= look.squareDistance;
  }
  co_await px::NextFrame{};
}

}  // namespace pellix::board
