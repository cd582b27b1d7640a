#include "game/game_session.h"

#include "platform/log.h"

namespace pellix {

bool GameSession::StartLevel(const LevelRecord& record, const std::string& what) {
  levelRecord = record;
  levelStartError = decodeLevel(record, level);
  if (levelStartError.empty()) return true;
  px::log::line(what + " start stopped: " + levelStartError);
  return false;
}

}  // namespace pellix
