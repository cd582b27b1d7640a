// A store that lives in memory: for tests and fuzzing, where no file should be touched.
#pragma once

#include "server/storage.h"

#include <map>
#include <mutex>

namespace pellix::server {

class MemoryStorage final : public Storage {
 public:
  std::vector<AccountRow> load_accounts() override;
  std::vector<MatchRow> load_matches() override;
  std::vector<DayScore> load_day_scores(std::int64_t day) override;
  Transfers load_transfers() override;
  bool apply(const std::vector<Write>& batch, std::string& error) override;

 private:
  std::mutex mu_;
  std::map<std::int64_t, AccountRow> accounts_;
  std::map<std::string, ResultRow> results_;
  std::map<std::string, MatchRow> matches_;
  std::map<std::int64_t, TransferCode> codes_;
  std::map<std::int64_t, MovedDevice> moved_;
};

}  // namespace pellix::server
