#pragma once
// Reminder notifications on a desktop, which has no scheduler of its own: the pending schedule
// is kept as a JSON file in the data folder, so what a start of the game planned (and what the
// next start withdrew) can be read there, and every scheduled reminder is logged.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/datetime.h"
#include "platform/services.h"

namespace px {

class FileNotifications : public Notifications {
 public:
  struct Entry {
    std::int64_t id = 0;
    NotificationPlan plan;
    DateTime scheduledAt;
    DateTime due;
  };

  // Reads the schedule left by earlier runs. A file that cannot be used is logged and moved
  // aside, and the schedule starts empty. `now` gives the local time of each schedule() call.
  FileNotifications(std::filesystem::path file, std::function<DateTime()> now);

  void cancelAll() override;
  void schedule(const NotificationPlan& plan) override;
  // One write of the file for all of them.
  void replaceAll(const std::vector<NotificationPlan>& plans) override;

  const std::vector<Entry>& pending() const { return pending_; }
  const std::filesystem::path& file() const { return file_; }

  // The small icons a notification can carry.
  static bool knownIcon(const std::string& icon);

 private:
  void load();
  void save();
  void cancel();
  void add(const NotificationPlan& plan);

  std::filesystem::path file_;
  std::function<DateTime()> now_;
  std::vector<Entry> pending_;
  std::int64_t nextId_ = 1;
  bool failing_ = false;   // the last write failed; logged already
};

}  // namespace px
