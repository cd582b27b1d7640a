#pragma once
// Decoding of a level record (offline row or online game record) into the grids and word lists
// the game screen plays with. Pure data: no engine, no database.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pellix {

using StrGrid = std::vector<std::vector<std::string>>;  // [row][column], column 0 leftmost
using ByteGrid = std::vector<std::vector<std::uint8_t>>;

// A level record as it comes from a database row or a game record: text fields, still encoded.
struct LevelRecord {
  std::string level_id, rowcol, tbl, characters, otherwords, otherwords_finded, hardnes;
};

struct LevelGrids {  // "" no cell, "1" hidden, a letter revealed; newAnswer 0/1/2
  int rows = 0, cols = 0;
  StrGrid answer, myAnswer, otherUserAnswer;
  ByteGrid newAnswer;
};

// "Row" -> digit 0, "Col" -> digit 1, any other selector -> 0; nullopt when rowcol is shorter than
// 2 units or the needed char is not a decimal digit.
std::optional<int> SeperateRowCol(std::string_view rowcol, std::string_view rowORcol);

// All four grids rows x cols; every position starts "" (no cell), newAnswer 0.
LevelGrids MakeGrids(int rows, int cols);

// Grid text: "0" no cell, "1" next row, "2" end, any other unit a letter cell.
// False (keeping what was written) when the text addresses a position outside the grid.
bool FillArray(LevelGrids& g, std::string_view tbl);

// Keeps units 0 and 2 and the run from 4 up to but excluding the last; texts under 5 units unchanged.
std::string GetRealCharacters(std::string_view item);

// Fills the bonus lists; returns how many words went to otherAnswer.
int GetOtherWords(std::string_view otherWord, std::string_view otherWordFinded,
                  std::vector<std::string>& otherAnswer, std::vector<std::string>& otherAnswer_finded);

// Optional sign, decimal digits only, within 32 bits; nullopt otherwise.
std::optional<int> ParseInt(std::string_view s);

// The places that count as words: column words (row 0 down to the first gap, >= 2 letters) in
// column order, then row pieces (read from the last column to column 0, split at gaps, >= 2 letters)
// row by row. Cells are (row, col) in reading order. The one scanner of the grid: the word check
// and the level tools both read words through it.
struct WordPlace {
  std::string word;
  std::vector<std::pair<int, int>> cells;
  bool column;
  // What finding the word reveals: a column word shows its whole column, letters after a gap
  // included; a row piece exactly its own cells.
  std::vector<std::pair<int, int>> reveal;
};
std::vector<WordPlace> GridWordPlaces(const StrGrid& answer);

}  // namespace pellix
