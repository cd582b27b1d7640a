#include "puzzle/level.h"

#include "platform/log.h"

namespace pellix {

std::string decodeLevel(const LevelRecord& record, LevelState& level) {
  level = LevelState{};
  const std::optional<int> rows = SeperateRowCol(record.rowcol, "Row");
  const std::optional<int> cols = SeperateRowCol(record.rowcol, "Col");
  if (!rows || !cols) return "bad size \"" + record.rowcol + "\"";
  static_cast<LevelGrids&>(level) = MakeGrids(*rows, *cols);
  if (!FillArray(level, record.tbl)) return "grid text outside " + record.rowcol;
  const int offered = GetOtherWords(record.otherwords, record.otherwords_finded, level.otherAnswer,
                                    level.otherAnswer_finded);
  px::log::line("others:" + std::to_string(offered));
  level.btnsText = GetRealCharacters(record.characters);
  const std::optional<int> hardnes = ParseInt(record.hardnes);
  if (!hardnes) return "bad wheel layout \"" + record.hardnes + "\"";
  level.levelHardnes = *hardnes;
  return "";
}

}  // namespace pellix
