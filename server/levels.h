// The levels that matches are played on, read once from the shipped level database.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pellix::server {

struct Level {
  std::string levelID;
  std::string rowCol;
  std::string tbl;
  std::string characters;
  std::string otherWords;
  std::string hardnes;
  // The board-state string of this level with every letter cell found: what a rightful win claim carries.
  std::string full_board;
};

// The board-state string of a level's grid with every letter cell found ("2" a letter cell, "0" no cell,
// "3" after each row), read as the game reads the grid; nullopt when the grid does not fit its size.
std::optional<std::string> full_board(const std::string& row_col, const std::string& tbl);

// The cells one traced grid word reveals, as positions in the board-state string, one list per word the game
// can find: each column word (from row 0 down, 2 letters or more) reveals every letter cell of its column;
// each row piece (2 letters or more, read right to left) reveals the cells where its text last occurs in
// its row. Empty when the grid does not fit its size.
std::vector<std::vector<std::uint8_t>> word_cells(const std::string& row_col, const std::string& tbl);

struct LevelLoad {
  std::vector<Level> levels;
  std::string error;  // why nothing could be read; empty on success
  int skipped = 0;    // rows left out as unusable
  std::int64_t last_level = 0;  // the highest level_id in the whole table: the game's last level
};

// Reads rt_levels rows with level_id in [first, last], read-only. Rows with a missing field, a rowcol that
// is not two digits, a grid that does not fit it, or a reply word in a field are skipped.
LevelLoad load_levels(const std::string& path, std::int64_t first, std::int64_t last);

}  // namespace pellix::server
