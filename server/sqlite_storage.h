// Storage on one SQLite file in WAL mode.
#pragma once

#include "server/storage.h"

#include <memory>
#include <mutex>
#include <string>

struct sqlite3;
struct sqlite3_stmt;

namespace pellix::server {

class SqliteStorage final : public Storage {
 public:
  // Opens or creates the file and its tables; throws StorageError when that is not possible.
  explicit SqliteStorage(const std::string& path);
  ~SqliteStorage() override;
  SqliteStorage(const SqliteStorage&) = delete;
  SqliteStorage& operator=(const SqliteStorage&) = delete;

  std::vector<AccountRow> load_accounts() override;
  bool apply(const std::vector<Write>& batch, std::string& error) override;
  std::vector<MatchRow> load_matches() override;
  std::vector<DayScore> load_day_scores(std::int64_t day) override;
  Transfers load_transfers() override;

 private:
  sqlite3_stmt* prepared(const char* sql);
  void exec(const char* sql);

  std::mutex mu_;
  sqlite3* db_ = nullptr;
  struct Cache;
  std::unique_ptr<Cache> cache_;
};

}  // namespace pellix::server
