#include "puzzle/db.h"

#include <sqlite3.h>

#include <system_error>

#include "platform/engine.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/package.h"
#include "puzzle/level_codec.h"

namespace pellix {

std::filesystem::path db::packagedFolder;
std::filesystem::path db::persistentFolder;

namespace {

std::filesystem::path packaged() { return db::packagedFolder.empty() ? px::packageDir() / "data" : db::packagedFolder; }

std::filesystem::path persistent() {
  if (!db::persistentFolder.empty()) return db::persistentFolder;
  if (px::Engine::exists() && !px::engine().dataDir.empty()) return px::engine().dataDir;
  return px::defaultDataDir();
}

constexpr const char* kPrefix = "URI=file:";

sqlite3* openConnection(const std::string& conString) {
  if (conString.rfind(kPrefix, 0) != 0) return nullptr;
  const std::string path = conString.substr(std::char_traits<char>::length(kPrefix));
  sqlite3* conn = nullptr;
  // Never create: a missing file is an error, not an empty database.
  if (sqlite3_open_v2(path.c_str(), &conn, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    px::log::line("Database open failed: " + std::string(conn ? sqlite3_errmsg(conn) : "out of memory"));
    sqlite3_close(conn);
    return nullptr;
  }
  sqlite3_busy_timeout(conn, 1000);
  return conn;
}

}  // namespace

LevelReader::~LevelReader() {
  sqlite3_finalize(stmt_);
  sqlite3_close(conn_);
}

bool LevelReader::Read() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc != SQLITE_DONE) px::log::line("Database read failed: " + std::string(sqlite3_errmsg(conn_)));
  return false;
}

std::optional<std::string> LevelReader::GetString(const std::string& column) const {
  const int n = sqlite3_column_count(stmt_);
  for (int i = 0; i < n; ++i) {
    if (column != sqlite3_column_name(stmt_, i)) continue;
    const unsigned char* text = sqlite3_column_text(stmt_, i);
    if (!text) return std::string();
    return std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(sqlite3_column_bytes(stmt_, i)));
  }
  return std::nullopt;
}

db::db() : ConString(kPrefix + (packaged() / kName).string()) {}

std::filesystem::path db::filePath() const { return persistent() / kName; }

std::string db::DatabaseHandler(const std::string& DatabaseName) {
  const std::filesystem::path target = persistent() / DatabaseName;
  std::error_code ec;
  if (!std::filesystem::exists(target, ec)) {
    px::log::line("Database not in Persistent path");
    const std::filesystem::path source = packaged() / DatabaseName;
    const std::optional<std::string> bytes = px::readAll(source);
    if (!bytes || bytes->empty()) {
      px::log::line("Database copy failed: cannot read " + source.string());
      return "";
    }
    std::filesystem::create_directories(target.parent_path(), ec);
    std::string why;
    // Written beside the target and renamed over it: a failed copy leaves no half-written file.
    if (!px::writeAtomic(target, *bytes, &why)) {
      px::log::line("Database copy failed: " + why);
      return "";
    }
    px::log::line("Database written");
  }
  return kPrefix + target.string();
}

std::unique_ptr<LevelReader> db::GetLevel(int level) {
  ConString = DatabaseHandler(kName);
  if (ConString.empty()) return nullptr;
  sqlite3* conn = openConnection(ConString);
  if (!conn) return nullptr;
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(conn, "select * from rt_levels where level_id=?", -1, &stmt, nullptr) != SQLITE_OK ||
      sqlite3_bind_int(stmt, 1, level) != SQLITE_OK) {
    px::log::line("Database query failed: " + std::string(sqlite3_errmsg(conn)));
    sqlite3_finalize(stmt);
    sqlite3_close(conn);
    return nullptr;
  }
  return std::make_unique<LevelReader>(conn, stmt);
}

void db::OtherWordFind(const std::string& level_id, const std::string& otherword) {
  ConString = DatabaseHandler(kName);
  if (ConString.empty()) return;
  sqlite3* conn = openConnection(ConString);
  if (!conn) return;
  static constexpr const char* kSql = "UPDATE rt_levels SET otherwords_finded = ? WHERE level_id = ?";
  sqlite3_stmt* stmt = nullptr;
  bool ok = sqlite3_prepare_v2(conn, kSql, -1, &stmt, nullptr) == SQLITE_OK &&
            sqlite3_bind_text(stmt, 1, otherword.data(), static_cast<int>(otherword.size()), SQLITE_TRANSIENT) ==
                SQLITE_OK;
  if (ok) {
    const std::optional<int> id = ParseInt(level_id);
    ok = (id ? sqlite3_bind_int(stmt, 2, *id)
             : sqlite3_bind_text(stmt, 2, level_id.data(), static_cast<int>(level_id.size()), SQLITE_TRANSIENT)) ==
         SQLITE_OK;
  }
  if (ok) {
    px::log::line(std::string(kSql) + " [level " + level_id + "]");
    ok = sqlite3_step(stmt) == SQLITE_DONE;
  }
  if (!ok) px::log::line("Database write failed: " + std::string(sqlite3_errmsg(conn)));
  sqlite3_finalize(stmt);
  sqlite3_close(conn);
}

}  // namespace pellix
