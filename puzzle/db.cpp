#include "puzzle/db.h"

#include <sqlite3.h>

#include <condition_variable>
#include <mutex>
#include <set>
#include <string_view>
#include <system_error>
#include <thread>

#include "platform/files.h"
#include "platform/log.h"
#include "platform/package.h"
#include "platform/threads.h"
#include "puzzle/level_codec.h"

namespace pellix {

std::filesystem::path db::packagedFolder;
std::string db::dailySetFile = db::kName;
std::filesystem::path db::persistentFolder;

namespace {

std::filesystem::path packaged() { return db::packagedFolder.empty() ? px::packageDir() / "data" : db::packagedFolder; }

std::filesystem::path persistent(const std::filesystem::path& dataDir) {
  if (!db::persistentFolder.empty()) return db::persistentFolder;
  if (!dataDir.empty()) return dataDir;
  return px::defaultDataDir();
}

constexpr const char* kPrefix = "URI=file:";

// The copies found sound this run, one per data folder (each engine has its own), so that one
// engine's check does not undo another's; each is checked again after an error that says a copy
// is broken. A bonus word's write may report that error from the settings' writing thread.
struct Checked {
  std::mutex mu;
  std::set<std::filesystem::path> paths;
};
Checked& checked() {
  static Checked c;
  return c;
}
bool isChecked(const std::filesystem::path& p) {
  std::lock_guard<std::mutex> lock(checked().mu);
  return checked().paths.count(p) != 0;
}
void setChecked(const std::filesystem::path& p) {
  std::lock_guard<std::mutex> lock(checked().mu);
  checked().paths.insert(p);
}
// The error does not say which copy it came from: every copy is checked again on its next use.
void forgetChecked() {
  std::lock_guard<std::mutex> lock(checked().mu);
  checked().paths.clear();
}

bool isBrokenFile(int rc) { return (rc & 0xff) == SQLITE_CORRUPT || (rc & 0xff) == SQLITE_NOTADB; }

void noteError(int rc) {
  if (isBrokenFile(rc)) forgetChecked();
}

// Why the copy cannot be used as the level database: "" when it is sound, nothing when the check
// could not be made for a reason a fresh copy would not mend (busy, no access).
std::optional<std::string> brokenBecause(const std::filesystem::path& file) {
  sqlite3* conn = nullptr;
  std::string why;
  // Read-write, as every use opens it: a journal left by an interrupted write is played back
  // first, which may well mend the file.
  int rc = sqlite3_open_v2(file.c_str(), &conn, SQLITE_OPEN_READWRITE, nullptr);
  sqlite3_stmt* stmt = nullptr;
  if (rc == SQLITE_OK) rc = sqlite3_prepare_v2(conn, "PRAGMA quick_check", -1, &stmt, nullptr);
  if (rc == SQLITE_OK) {
    rc = sqlite3_step(stmt);
    if (rc == SQLITE_ROW) {
      const auto* first = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
      if (!first || std::string_view(first) != "ok") why = "quick check: " + std::string(first ? first : "no answer");
      rc = SQLITE_OK;
    }
  }
  sqlite3_finalize(stmt);
  stmt = nullptr;
  if (rc == SQLITE_OK && why.empty()) {
    // The table and every column the game reads or writes.
    rc = sqlite3_prepare_v2(conn,
                            "SELECT level_id, rowcol, tbl, characters, otherwords, otherwords_finded, hardnes "
                            "FROM rt_levels LIMIT 0",
                            -1, &stmt, nullptr);
    if (rc == SQLITE_ERROR) {
      why = sqlite3_errmsg(conn);
      rc = SQLITE_OK;
    }
    sqlite3_finalize(stmt);
  }
  if (rc != SQLITE_OK && isBrokenFile(rc)) why = conn ? sqlite3_errmsg(conn) : sqlite3_errstr(rc);
  const std::string error = conn ? sqlite3_errmsg(conn) : sqlite3_errstr(rc);
  sqlite3_close(conn);
  if (rc != SQLITE_OK && why.empty()) {
    px::log::line("Database check not done: " + error);
    return std::nullopt;
  }
  return why;
}

// Writes the packaged file over the copy. A journal left beside the broken copy would be played
// into the fresh one, so it goes first.
bool copyPackaged(const std::filesystem::path& source, const std::filesystem::path& target) {
  const std::optional<std::string> bytes = px::readAll(source);
  if (!bytes || bytes->empty()) {
    px::log::line("Database copy failed: cannot read " + source.string());
    return false;
  }
  std::error_code ec;
  std::filesystem::create_directories(target.parent_path(), ec);
  for (const char* suffix : {"-journal", "-wal", "-shm"}) {
    std::filesystem::path side = target;
    side += suffix;
    std::filesystem::remove(side, ec);
  }
  std::string why;
  // Written beside the target and renamed over it: a failed copy leaves no half-written file.
  if (!px::writeAtomic(target, *bytes, &why)) {
    px::log::line("Database copy failed: " + why);
    return false;
  }
  return true;
}

// Makes the copy at `target` usable: copied from `source` when missing, checked unless `known`
// sound, replaced when broken. False when it cannot be used; `sound` tells whether it is known
// sound now.
bool makeReady(const std::filesystem::path& target, const std::filesystem::path& source, bool known, bool& sound) {
  sound = known;
  std::error_code ec;
  if (!std::filesystem::exists(target, ec)) {
    px::log::line("Database not in Persistent path");
    if (!copyPackaged(source, target)) return false;
    px::log::line("Database written");
    sound = true;
    return true;
  }
  if (known) return true;
  const std::optional<std::string> why = brokenBecause(target);
  if (why && !why->empty()) {
    px::log::line("Database copy broken (" + *why + "), replaced by the packaged one");
    if (!copyPackaged(source, target)) return false;
    px::log::line("Database written");
  }
  sound = why.has_value();
  return true;
}

// The copy being made ready on a worker. Made after checked(), so that it goes first at exit and
// waits for its worker.
struct Preparation {
  std::thread worker;
  std::filesystem::path target;
  bool sound = false;   // set by the worker, read after it is joined
  ~Preparation() {
    if (worker.joinable()) worker.join();
  }
};
Preparation& preparation() {
  checked();
  static Preparation p;
  return p;
}

void awaitPreparation() {
  Preparation& p = preparation();
  if (!p.worker.joinable()) return;
  p.worker.join();
  if (p.sound) setChecked(p.target);
}

// Found bonus words handed to another thread and not written yet.
struct Writes {
  std::mutex mu;
  std::condition_variable done;
  int pending = 0;
};
Writes& writes() {
  static Writes w;
  return w;
}
struct PendingWrite {
  PendingWrite() {
    std::lock_guard<std::mutex> lock(writes().mu);
    ++writes().pending;
  }
  ~PendingWrite() {
    {
      std::lock_guard<std::mutex> lock(writes().mu);
      --writes().pending;
    }
    writes().done.notify_all();
  }
  PendingWrite(const PendingWrite&) = delete;
  PendingWrite& operator=(const PendingWrite&) = delete;
};

void awaitWrites() {
  std::unique_lock<std::mutex> lock(writes().mu);
  writes().done.wait(lock, [] { return writes().pending == 0; });
}

void writeOtherWords(const std::string& conString, const std::string& level_id, const std::string& otherword);

sqlite3* openConnection(const std::string& conString) {
  if (conString.rfind(kPrefix, 0) != 0) return nullptr;
  const std::string path = conString.substr(std::char_traits<char>::length(kPrefix));
  sqlite3* conn = nullptr;
  // Never create: a missing file is an error, not an empty database.
  if (const int rc = sqlite3_open_v2(path.c_str(), &conn, SQLITE_OPEN_READWRITE, nullptr); rc != SQLITE_OK) {
    noteError(rc);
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
  if (rc != SQLITE_DONE) {
    noteError(rc);
    px::log::line("Database read failed: " + std::string(sqlite3_errmsg(conn_)));
  }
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

db::db(std::filesystem::path dataDir) : ConString(kPrefix + (packaged() / kName).string()), dataDir_(std::move(dataDir)) {}

std::string db::DatabaseHandler(const std::string& DatabaseName) {
  awaitPreparation();
  const std::filesystem::path target = persistent(dataDir_) / DatabaseName;
  bool sound = false;
  if (!makeReady(target, packaged() / DatabaseName, isChecked(target), sound)) return "";
  if (sound) setChecked(target);
  return kPrefix + target.string();
}

void db::PrepareInBackground(const std::filesystem::path& dataDir, const std::string& DatabaseName) {
  awaitPreparation();
  Preparation& p = preparation();
  p.target = persistent(dataDir) / DatabaseName;
  p.sound = false;
  // A copy found sound earlier in the run may have gone since (a folder made afresh): copied again.
  std::error_code ec;
  if ((isChecked(p.target) && std::filesystem::exists(p.target, ec)) || !px::threadsAvailable()) return;
  try {
    p.worker = std::thread([&p, source = packaged() / DatabaseName] {
      px::runsBesideFrames();
      makeReady(p.target, source, false, p.sound);
    });
  } catch (const std::system_error& e) {
    // The first use does it then.
    px::log::line(std::string("Database not prepared ahead: ") + e.what());
  }
}

std::unique_ptr<LevelReader> db::GetLevel(int level) {
  // A level's found words may still be on their way to the file.
  awaitWrites();
  ConString = DatabaseHandler(kName);
  if (ConString.empty()) return nullptr;
  sqlite3* conn = openConnection(ConString);
  if (!conn) return nullptr;
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(conn, "select * from rt_levels where level_id=?", -1, &stmt, nullptr) != SQLITE_OK ||
      sqlite3_bind_int(stmt, 1, level) != SQLITE_OK) {
    noteError(sqlite3_extended_errcode(conn));
    px::log::line("Database query failed: " + std::string(sqlite3_errmsg(conn)));
    sqlite3_finalize(stmt);
    sqlite3_close(conn);
    return nullptr;
  }
  return std::make_unique<LevelReader>(conn, stmt);
}

namespace {

// The packaged file, read-only; the statement's parameters are bound by the caller.
std::unique_ptr<LevelReader> queryPackaged(const char* sql, int bound) {
  const std::filesystem::path file = packaged() / db::dailySetFile;
  sqlite3* conn = nullptr;
  if (sqlite3_open_v2(file.c_str(), &conn, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    px::log::line("Daily set cannot be opened: " + std::string(conn ? sqlite3_errmsg(conn) : "out of memory"));
    sqlite3_close(conn);
    return nullptr;
  }
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(conn, sql, -1, &stmt, nullptr) != SQLITE_OK ||
      (bound > 0 && sqlite3_bind_int(stmt, 1, bound) != SQLITE_OK)) {
    px::log::line("Daily set query failed: " + std::string(sqlite3_errmsg(conn)));
    sqlite3_finalize(stmt);
    sqlite3_close(conn);
    return nullptr;
  }
  return std::make_unique<LevelReader>(conn, stmt);
}

}  // namespace

int db::DailyCount() {
  ConString = kPrefix + (packaged() / dailySetFile).string();
  std::unique_ptr<LevelReader> reader = queryPackaged("select count(*) as n from rt_daily", 0);
  if (!reader || !reader->Read()) return 0;
  const std::optional<int> n = ParseInt(reader->GetString("n").value_or(""));
  return n && *n > 0 ? *n : 0;
}

std::unique_ptr<LevelReader> db::GetDailyLevel(int n) {
  ConString = kPrefix + (packaged() / dailySetFile).string();
  return queryPackaged("select * from rt_daily where level_id=?", n);
}

void db::OtherWordFind(const std::string& level_id, const std::string& otherword) {
  ConString = DatabaseHandler(kName);
  if (ConString.empty()) return;
  writeOtherWords(ConString, level_id, otherword);
}

std::function<void()> db::OtherWordFindLater(const std::string& level_id, const std::string& otherword) {
  ConString = DatabaseHandler(kName);
  if (ConString.empty()) return [] {};
  auto pending = std::make_shared<PendingWrite>();
  return [pending, conString = ConString, level_id, otherword] { writeOtherWords(conString, level_id, otherword); };
}

namespace {

// Any thread: nothing here reads the engine.
void writeOtherWords(const std::string& conString, const std::string& level_id, const std::string& otherword) {
  sqlite3* conn = openConnection(conString);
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
  if (!ok) {
    noteError(sqlite3_extended_errcode(conn));
    px::log::line("Database write failed: " + std::string(sqlite3_errmsg(conn)));
  }
  sqlite3_finalize(stmt);
  sqlite3_close(conn);
}

}  // namespace

}  // namespace pellix
