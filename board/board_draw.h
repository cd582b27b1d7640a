#pragma once
// Drawing the grid board: cell scale and pitch by board size, where the board starts, and the
// cells themselves with the marks of the last change (fly in, wiggle).
#include "platform/math.h"
#include "platform/object.h"
#include "platform/routine.h"
#include "puzzle/level.h"

namespace pellix::board {

struct CellLook {
  float squareSize = 100;      // scale of a cell
  float squareDistance = 0.9f;  // pitch between cells, world units
};

// Larger boards get smaller, closer cells.
CellLook cellLook(int rows, int cols);
// How far right the board's top-left cell moves so that a narrow board sits in the middle.
float boardShift(int cols);
// Where the top row goes: short boards start lower.
float topRowY(float anchorY, int rows, float squareDistance);

// Places one cell per position of the player's board under `panel`, row by row from `topLeft`:
// a hidden cell from `hidden`, a revealed one from `letter` with the letter in its first child.
// A first drawing grows the cells in one every 0.05 s; later ones place them at once, a newly
// revealed cell flying in from below and a cell traced again wiggling. `level` belongs to the
// routine's owner, which the routine never outlives.
px::Routine drawCells(px::Engine& engine, px::ObjRef panel, px::Vec3 topLeft, CellLook look, const LevelState* level, px::Prefab hidden,
                      px::Prefab letter, bool firstTime);

}  // namespace pellix::board
