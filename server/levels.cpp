#include "server/levels.h"

#include "server/names.h"
#include "server/query.h"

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

namespace {

// The grid as the game reads it, one UTF-16 unit per cell (a character beyond the BMP takes two); 0 where
// there is no cell. nullopt when the size is not two digits 1-9 or the text addresses a cell outside it.
std::optional<std::vector<std::vector<char32_t>>> read_grid(const std::string& row_col, const std::string& tbl) {
  if (row_col.size() != 2 || row_col[0] < '1' || row_col[0] > '9' || row_col[1] < '1' || row_col[1] > '9')
    return std::nullopt;
  const auto rows = static_cast<std::size_t>(row_col[0] - '0');
  const auto cols = static_cast<std::size_t>(row_col[1] - '0');
  std::vector<std::vector<char32_t>> grid(rows, std::vector<char32_t>(cols, 0));
  std::size_t r = 0, c = 0;
  for (char32_t cp : code_points(tbl)) {
    if (cp == U'2') break;
    if (cp == U'1') {
      ++r;
      c = 0;
      continue;
    }
    const char32_t units[2] = {cp >= 0x10000 ? 0xD800 + ((cp - 0x10000) >> 10) : (cp == U'0' ? 0 : cp),
                               0xDC00 + ((cp - 0x10000) & 0x3FF)};
    for (int k = 0; k < (cp >= 0x10000 ? 2 : 1); ++k) {
      if (r >= rows || c >= cols) return std::nullopt;
      grid[r][c++] = units[k];
    }
  }
  return grid;
}

}  // namespace

std::optional<std::string> full_board(const std::string& row_col, const std::string& tbl) {
  const auto grid = read_grid(row_col, tbl);
  if (!grid) return std::nullopt;
  std::string out;
  for (const auto& row : *grid) {
    for (char32_t cell : row) out += cell == 0 ? '0' : '2';
    out += '3';
  }
  return out;
}

std::vector<std::vector<std::uint8_t>> word_cells(const std::string& row_col, const std::string& tbl) {
  const auto read = read_grid(row_col, tbl);
  if (!read) return {};
  const auto& grid = *read;
  const int rows = row_col[0] - '0';
  const int cols = row_col[1] - '0';
  auto at = [&](int row, int col) { return grid[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)]; };
  auto pos = [&](int row, int col) { return static_cast<std::uint8_t>(row * (cols + 1) + col); };
  std::vector<std::vector<std::uint8_t>> out;
  for (int col = 0; col < cols; ++col) {
    int len = 0;
    while (len < rows && at(len, col) != 0) ++len;
    if (len < 2) continue;
    std::vector<std::uint8_t> cells;
    for (int row = 0; row < rows; ++row) {
      if (at(row, col) != 0) cells.push_back(pos(row, col));
    }
    out.push_back(std::move(cells));
  }
  for (int row = 0; row < rows; ++row) {
    // Right to left, "|" where there is no cell; position q is column cols - 1 - q.
    std::u32string line;
    for (int col = cols - 1; col >= 0; --col) line.push_back(at(row, col) == 0 ? U'|' : at(row, col));
    for (std::size_t start = 0; start < line.size();) {
      std::size_t end = line.find(U'|', start);
      if (end == std::u32string::npos) end = line.size();
      if (end - start >= 2) {
        const std::size_t k = line.rfind(line.substr(start, end - start));
        std::vector<std::uint8_t> cells;
        for (std::size_t q = k; q < k + (end - start); ++q) cells.push_back(pos(row, cols - 1 - static_cast<int>(q)));
        out.push_back(std::move(cells));
      }
      start = end + 1;
    }
  }
  return out;
}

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
      auto full = full_board(l.rowCol, l.tbl);
      ok = full.has_value();
      if (full) l.full_board = std::move(*full);
    }
    if (ok) {
      out.levels.push_back(std::move(l));
    } else {
      ++out.skipped;
    }
  }
  if (rc != SQLITE_DONE) out.error = std::string("reading rt_levels failed: ") + sqlite3_errmsg(db);
  sqlite3_finalize(st);
  if (sqlite3_prepare_v2(db, "SELECT MAX(level_id) FROM rt_levels", -1, &st, nullptr) == SQLITE_OK) {
    if (sqlite3_step(st) == SQLITE_ROW) out.last_level = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
  }
  sqlite3_close(db);
  return out;
}

}  // namespace pellix::server
