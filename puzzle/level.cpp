#include "puzzle/level.h"

#include <algorithm>

#include "platform/log.h"
#include "platform/utf8.h"

namespace pellix {
namespace {

// The rows and columns the grid text reaches, read as FillArray reads it, up to just past the
// limit. The size field holds one digit each, so only the text can go beyond 9 by 9.
std::pair<int, int> gridExtent(std::string_view tbl) {
  int rows = 0, cols = 0, r = 0, c = 0;
  for (const char16_t u : px::utf8::toU16(tbl)) {
    if (u == u'2' || rows > kMaxGridSide || cols > kMaxGridSide) break;
    if (u == u'1') {
      ++r;
      c = 0;
      continue;
    }
    rows = std::max(rows, r + 1);
    cols = std::max(cols, ++c);
  }
  return {rows, cols};
}

}  // namespace

std::string decodeLevel(const LevelRecord& record, LevelState& level) {
  level = LevelState{};
  const std::optional<int> rows = SeperateRowCol(record.rowcol, "Row");
  const std::optional<int> cols = SeperateRowCol(record.rowcol, "Col");
  if (!rows || !cols) return "bad size \"" + record.rowcol + "\"";
  static_cast<LevelGrids&>(level) = MakeGrids(*rows, *cols);
  if (!FillArray(level, record.tbl)) {
    const auto [textRows, textCols] = gridExtent(record.tbl);
    if (textRows > kMaxGridSide || textCols > kMaxGridSide) return "grid larger than 9 by 9 in the grid text";
    return "grid text outside " + record.rowcol;
  }
  // With nothing to find the level would be won before a word is traced.
  const bool anyLetter = std::any_of(level.answer.begin(), level.answer.end(), [](const auto& row) {
    return std::any_of(row.begin(), row.end(), [](const std::string& cell) { return !cell.empty(); });
  });
  if (!anyLetter) return "no letter cell in the grid";
  const int offered = GetOtherWords(record.otherwords, record.otherwords_finded, level.otherAnswer,
                                    level.otherAnswer_finded);
  px::log::line("others:" + std::to_string(offered));
  level.btnsText = GetRealCharacters(record.characters);
  if (const std::size_t letters = px::utf8::units(level.btnsText); letters > kMaxWheelLetters) {
    return std::to_string(letters) + " wheel letters, more than 8";
  }
  const std::optional<int> hardnes = ParseInt(record.hardnes);
  if (!hardnes) return "bad wheel layout \"" + record.hardnes + "\"";
  level.levelHardnes = *hardnes;
  return "";
}

}  // namespace pellix
