#include "game/game_session.h"

#include "platform/log.h"
#include "puzzle/db.h"

namespace pellix {

std::string readLevelRecord(LevelReader& reader, LevelRecord& rec) {
  for (auto [column, field] : {std::pair{"level_id", &rec.level_id}, {"rowcol", &rec.rowcol}, {"tbl", &rec.tbl},
                               {"characters", &rec.characters}, {"otherwords", &rec.otherwords},
                               {"otherwords_finded", &rec.otherwords_finded}, {"hardnes", &rec.hardnes}}) {
    std::optional<std::string> v = reader.GetString(column);
    if (!v) return column;
    *field = std::move(*v);
  }
  return "";
}

bool GameSession::StartLevel(const LevelRecord& record, const std::string& what) {
  levelRecord = record;
  levelStartError = decodeLevel(record, level);
  if (levelStartError.empty()) return true;
  px::log::line(what + " start stopped: " + levelStartError);
  return false;
}

}  // namespace pellix
