// The game screen's board and letter wheel, drawn by board/ from the level.
#include "board/board_draw.h"
#include "board/wheel.h"
#include "game/game_manager.h"
#include "platform/engine.h"
#include "platform/log.h"
#include "platform/utf8.h"

namespace pellix {

void GameManager::DrawTable(bool firstTime) {
  // A first drawing still placing cells would add them beside the new board.
  stopRoutine(drawRoutine_);
  DestroyTable();
  SetCellSizePos();
  if (firstTime) SetTblPanelPos();
  if (px::GameObject* start = startSquare.get(); start && tblPanel) {
    drawRoutine_ = startRoutine(board::drawCells(engine(), tblPanel, start->position(), {squareSize, squareDistance}, &level,
                                                 cellTemplateEmpty, cellTemplate, firstTime));
  }
  if (isOnline && online.DrawOnlineTables) online.DrawOnlineTables(firstTime);
}

void GameManager::SetCellSizePos() {
  const board::CellLook look = board::cellLook(level.rows, level.cols);
  squareSize = look.squareSize;
  squareDistance = look.squareDistance;
}

void GameManager::SetTblPanelPos() {
  px::GameObject* s = startSquare.get();
  if (!s) return;
  px::Vec3 p = s->position();
  p.x += board::boardShift(level.cols);
  s->setPosition(p);
}

void GameManager::DestroyTable() {
  if (px::GameObject* panel = tblPanel.get()) engine().destroyChildren(*panel);
}

void GameManager::DrawBtn() {
  if (px::GameObject* panel = btnPanel.get()) board::createLetterButtons(*panel, letterButtonTemplate, level.btnsText);
}

void GameManager::SetBtnPositions() {
  // Layouts start at three letters; widened so that any size in a record reaches the check.
  const long long index = static_cast<long long>(level.levelHardnes) - 3;
  px::GameObject* panel = btnPanel.get();
  px::GameObject* start = startBtn.get();
  if (index < 0 || index >= static_cast<long long>(CirclePanel.size()) || !panel || !start) {
    px::log::line("No wheel layout for " + std::to_string(level.levelHardnes));
    return;
  }
  circlePoints = board::placeLayout(*panel, CirclePanel[static_cast<std::size_t>(index)], start->position());
  const std::size_t letters = px::utf8::units(level.btnsText);
  if (circlePoints.size() < letters) {
    px::log::line("Wheel layout " + std::to_string(level.levelHardnes) + " has " +
                  std::to_string(circlePoints.size()) + " points for " + std::to_string(letters) + " letters");
  }
  RandomCirclePoints();
  startRoutine(LoadBTNinNewPos(true));
}

void GameManager::RandomCirclePoints() { board::shufflePoints(circlePoints, engine().random()); }

px::Routine GameManager::LoadBTNinNewPos(bool firstTime) { return board::flyButtons(engine(), btnPanel, &circlePoints, firstTime); }

}  // namespace pellix
