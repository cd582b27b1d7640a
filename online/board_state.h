#pragma once
// The board-state string the two players exchange: per cell "0" no cell, "1" not found, "2"
// found, and "3" after each row.
#include <string>
#include <string_view>

#include "puzzle/level_codec.h"

namespace pellix {

// The state of a board whose cells are "" (none), "1" (hidden) or anything else (found).
std::string boardStateOf(const StrGrid& grid);

// Writes a received state onto `grid` ("" for "0", else the digit): characters other than the
// four digits are skipped, and positions beyond the grid's rows and columns are ignored.
void applyBoardState(StrGrid& grid, std::string_view state);

}  // namespace pellix
