#pragma once
// Reply records as the game reads them. The wire format maps a missing field to "" or 0; a field
// that is there with another type (a number for a string, text or a fraction for an integer,
// null, a list) is not a record the game can trust, and neither is a game record whose level
// the game screen would refuse. Such a reply is refused and counts as a failed request.
#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

#include "online/wire.h"
#include "puzzle/level_codec.h"

namespace pellix {

enum class RecordRead { Read, NotAnObject, WrongType };

// Maps a reply onto a record as wire::parse_record does, once every field the record has that
// the reply carries has the record's type. Otherwise `out` is untouched and `why` says why.
template <typename Record>
RecordRead readRecord(std::string_view text, Record& out, std::string& why) {
  const nlohmann::json j = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!j.is_object()) {
    why = "not a JSON object";
    return RecordRead::NotAnObject;
  }
  const nlohmann::json shape = Record{};
  for (const auto& [key, expected] : shape.items()) {
    const auto it = j.find(key);
    if (it == j.end()) continue;
    const bool wantsText = expected.is_string();
    if (wantsText ? !it->is_string() : !it->is_number_integer()) {
      why = "field " + key + (wantsText ? " is not a string" : " is not an integer");
      return RecordRead::WrongType;
    }
  }
  wire::from_json(j, out);
  return RecordRead::Read;
}

// The level a game record carries, as the game screen decodes it.
LevelRecord levelOf(const wire::JsonResponse& record);
// Why the level of a game record cannot be played (the game screen's own decoding says so); ""
// when it can.
std::string levelProblem(const wire::JsonResponse& record);

// Why a reply that carries a game record must be refused: a field of the wrong type, or a level
// that cannot be played. "" when it can be used, or when it is not JSON (which the reply's
// handler meets as a record that does not parse).
std::string gameRecordProblem(std::string_view reply);

}  // namespace pellix
