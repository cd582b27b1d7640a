// The levels that matches are played on, read once from the shipped level database.
#pragma once

#include <cstdint>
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
};

struct LevelLoad {
  std::vector<Level> levels;
  std::string error;  // why nothing could be read; empty on success
  int skipped = 0;    // rows left out as unusable
};

// Reads rt_levels rows with level_id in [first, last], read-only. Rows with a missing field, a rowcol that
// is not two digits, or a reply word in a field are skipped.
LevelLoad load_levels(const std::string& path, std::int64_t first, std::int64_t last);

}  // namespace pellix::server
