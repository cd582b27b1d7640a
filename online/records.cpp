#include "online/records.h"

#include "puzzle/level.h"

namespace pellix {

LevelRecord levelOf(const wire::JsonResponse& record) {
  return {record.levelID, record.rowCol, record.tbl, record.characters, record.otherWords, "", record.hardnes};
}

std::string levelProblem(const wire::JsonResponse& record) {
  LevelState level;
  return decodeLevel(levelOf(record), level);
}

std::string gameRecordProblem(std::string_view reply) {
  wire::JsonResponse record;
  std::string why;
  switch (readRecord(reply, record, why)) {
    case RecordRead::NotAnObject: return "";
    case RecordRead::WrongType: return why;
    case RecordRead::Read: break;
  }
  return levelProblem(record);
}

}  // namespace pellix
