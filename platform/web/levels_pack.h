#pragma once

#include <string>

namespace px::web {

// Builds the SQLite database at `to` from the level database's transfer form at `from` (written
// by scripts/web's pack_levels): the same tables, rows and page size. False, with `error` set, for
// a file that is not one, or when SQLite fails; `to` is then left incomplete.
bool unpackLevels(const std::string& from, const std::string& to, std::string& error);

}  // namespace px::web
