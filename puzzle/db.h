#pragma once
// The level database "db_tessaro.db": read one level by number, store a level's found bonus
// words. The packaged file may be read-only, so it is copied to the data folder on first use and
// the copy is used from then on; the copy also keeps the found bonus words across runs. The copy
// is checked on its first use in a run (and again after an error that says it is broken): one
// that fails SQLite's quick check or lacks the level table or a column of it is replaced by a
// fresh copy of the packaged file, losing only the found bonus words it kept.
// A db is short-lived: one per read or write, each opening and closing its own connection.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

struct sqlite3;
struct sqlite3_stmt;

namespace pellix {

// The open result of a level query; owns its connection, which closes when the reader goes.
class LevelReader {
 public:
  LevelReader(sqlite3* conn, sqlite3_stmt* stmt) : conn_(conn), stmt_(stmt) {}
  ~LevelReader();
  LevelReader(const LevelReader&) = delete;
  LevelReader& operator=(const LevelReader&) = delete;

  // Advances to the next row; false when there is none (or on an error, which is logged).
  bool Read();
  // The column's value in text form; "" for NULL; nothing when there is no such column.
  std::optional<std::string> GetString(const std::string& column) const;

 private:
  sqlite3* conn_;
  sqlite3_stmt* stmt_;
};

class db {
 public:
  static constexpr const char* kName = "db_tessaro.db";

  // dataDir: where the copy is kept (the engine's data folder); empty: the default folder.
  explicit db(std::filesystem::path dataDir = {});
  // "URI=file:" + the database file last used.
  std::string ConString;

  // The connection string for the named file, copying the packaged file into the data folder
  // when the copy is missing or broken. "" when the copy cannot be made (logged; the next call
  // tries again).
  std::string DatabaseHandler(const std::string& DatabaseName);
  // Does what the first DatabaseHandler of a run does (the copy made when missing, checked, and
  // replaced when broken) on a thread of its own, so that the first level start finds it done;
  // the next use of the database waits for it if it is not. Paths are resolved at the call.
  static void PrepareInBackground(const std::filesystem::path& dataDir = {}, const std::string& DatabaseName = kName);
  // Nothing when the database cannot be opened or queried.
  std::unique_ptr<LevelReader> GetLevel(int level);
  // The daily set (table rt_daily), read from the packaged file itself: a copy made before the
  // set shipped lacks it, and nothing of the set is written. 0 / nothing when it cannot be read.
  // The web page keeps it in a file of its own (dailySetFile), fetched when first needed.
  int DailyCount();
  std::unique_ptr<LevelReader> GetDailyLevel(int n);
  // Stores the found bonus words of a level; failures are logged and change nothing.
  void OtherWordFind(const std::string& level_id, const std::string& otherword);
  // The same store as a piece of work that another thread may do later: the file is made ready
  // now, the row written when the work runs. Level reads wait for such work not yet done (or
  // dropped undone).
  std::function<void()> OtherWordFindLater(const std::string& level_id, const std::string& otherword);

  // Where the packaged file is read from and the writable copy kept. Empty: the package's
  // data folder, and the data folder given to the db.
  static std::filesystem::path packagedFolder;
  static std::filesystem::path persistentFolder;
  // The packaged file that holds the daily set: the level database itself, unless set.
  static std::string dailySetFile;

 private:
  std::filesystem::path dataDir_;
};

}  // namespace pellix
