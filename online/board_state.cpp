#include "online/board_state.h"

namespace pellix {

std::string boardStateOf(const StrGrid& grid) {
  std::string out;
  for (const auto& row : grid) {
    for (const std::string& cell : row) out += cell.empty() ? '0' : (cell == "1" ? '1' : '2');
    out += '3';
  }
  return out;
}

void applyBoardState(StrGrid& grid, std::string_view state) {
  std::size_t i = 0, j = 0;
  for (const char ch : state) {
    if (ch == '3') {
      ++i;
      j = 0;
      continue;
    }
    if (ch != '0' && ch != '1' && ch != '2') continue;
    if (i < grid.size() && j < grid[i].size()) grid[i][j] = ch == '0' ? "" : std::string(1, ch);
    ++j;
  }
}

}  // namespace pellix
