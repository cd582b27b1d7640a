#include "server/levels.h"

#include "server/names.h"

#include <sqlite3.h>

namespace pellix::server {

namespace {

bool column_text(sqlite3_stmt* st, int i, std::string& out) {
  if (sqlite3_column_type(st, i) == SQLITE_NULL) return false;
  const unsigned char* p = sqlite3_column_text(st, i);
  if (!p) return false;
  out.assign(reinterpret_cast<const char*>(p), static_cast<std::size_t>(sqlite3_column_bytes(st, i)));
  return true;
}

}  // namespace

LevelLoad load_levels(const std::string& path, std::int64_t first, std::int64_t last) {
  LevelLoad out;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    out.error = std::string("cannot open level database: ") + (db ? sqlite3_errmsg(db) : "out of memory");
    sqlite3_close(db);
    return out;
  }
  sqlite3_stmt* st = nullptr;
  const char* sql =
      "SELECT level_id, rowcol, tbl, characters, otherwords, hardnes FROM rt_levels "
      "WHERE level_id BETWEEN ?1 AND ?2 ORDER BY level_id";
  if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) {
    out.error = std::string("cannot read rt_levels: ") + sqlite3_errmsg(db);
    sqlite3_close(db);
    return out;
  }
  sqlite3_bind_int64(st, 1, first);
  sqlite3_bind_int64(st, 2, last);
  int rc;
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    Level l;
    bool ok = column_text(st, 0, l.levelID) && column_text(st, 1, l.rowCol) && column_text(st, 2, l.tbl) &&
              column_text(st, 3, l.characters) && column_text(st, 4, l.otherWords) && column_text(st, 5, l.hardnes);
    ok = ok && l.rowCol.size() == 2 && l.rowCol[0] >= '1' && l.rowCol[0] <= '9' && l.rowCol[1] >= '1' &&
         l.rowCol[1] <= '9';
    ok = ok && !contains_reply_word(l.tbl) && !contains_reply_word(l.characters) &&
         !contains_reply_word(l.otherWords);
    if (ok) {
      out.levels.push_back(std::move(l));
    } else {
      ++out.skipped;
    }
  }
  if (rc != SQLITE_DONE) out.error = std::string("reading rt_levels failed: ") + sqlite3_errmsg(db);
  sqlite3_finalize(st);
  sqlite3_close(db);
  return out;
}

}  // namespace pellix::server
