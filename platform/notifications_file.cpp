#include "platform/notifications_file.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>

#include "platform/files.h"
#include "platform/log.h"

namespace px {
namespace {

using nlohmann::json;

json encode(const FileNotifications::Entry& e) {
  const Color& c = e.plan.iconColor;
  return json{{"id", e.id},
              {"title", e.plan.title},
              {"text", e.plan.text},
              {"smallIcon", e.plan.smallIcon},
              {"iconColor", json::array({c.r, c.g, c.b, c.a})},
              {"delaySeconds", e.plan.delaySeconds},
              {"scheduledAt", e.scheduledAt.toStringMicros()},
              {"due", e.due.toStringMicros()}};
}

bool isNumber(const json& j) { return j.is_number() && std::isfinite(j.get<double>()); }

bool decode(const json& j, FileNotifications::Entry& e, std::string& why) {
  if (!j.is_object()) {
    why = "an entry is not an object";
    return false;
  }
  auto str = [&](const char* key, std::string& out) {
    auto it = j.find(key);
    if (it == j.end() || !it->is_string()) {
      why = std::string("an entry has no text ") + key;
      return false;
    }
    out = it->get<std::string>();
    return true;
  };
  std::string scheduled, due;
  if (!str("title", e.plan.title) || !str("text", e.plan.text) || !str("smallIcon", e.plan.smallIcon) ||
      !str("scheduledAt", scheduled) || !str("due", due)) {
    return false;
  }
  auto id = j.find("id");
  auto delay = j.find("delaySeconds");
  auto colour = j.find("iconColor");
  if (id == j.end() || !id->is_number_integer() || delay == j.end() || !isNumber(*delay) || colour == j.end() ||
      !colour->is_array() || colour->size() != 4) {
    why = "an entry has a bad id, delay or colour";
    return false;
  }
  for (const auto& v : *colour) {
    if (!isNumber(v)) {
      why = "an entry has a bad colour";
      return false;
    }
  }
  const auto at = DateTime::parse(scheduled);
  const auto when = DateTime::parse(due);
  if (!at || !when) {
    why = "an entry has a bad date";
    return false;
  }
  e.id = id->get<std::int64_t>();
  e.plan.delaySeconds = delay->get<double>();
  e.plan.iconColor = {(*colour)[0].get<float>(), (*colour)[1].get<float>(), (*colour)[2].get<float>(),
                      (*colour)[3].get<float>()};
  e.scheduledAt = *at;
  e.due = *when;
  return true;
}


std::string colourText(const Color& c) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "%g,%g,%g,%g", static_cast<double>(c.r), static_cast<double>(c.g),
                static_cast<double>(c.b), static_cast<double>(c.a));
  return buf;
}

}  // namespace

bool FileNotifications::knownIcon(const std::string& icon) {
  for (const char* k : {"bell", "clock", "event", "heart", "message", "star"}) {
    if (icon == k) return true;
  }
  return false;
}

FileNotifications::FileNotifications(std::filesystem::path file, std::function<DateTime()> now)
    : file_(std::move(file)), now_(std::move(now)) {
  if (!now_) now_ = [] { return DateTime::systemNow(); };
  load();
}

void FileNotifications::load() {
  std::error_code ec;
  if (!std::filesystem::exists(std::filesystem::symlink_status(file_, ec))) return;
  std::string why = "cannot be read";
  std::vector<Entry> entries;
  std::int64_t next = 1;
  bool ok = false;
  if (const auto bytes = files::readAll(file_)) {
    const json doc = json::parse(*bytes, nullptr, false);
    auto list = doc.is_object() ? doc.find("notifications") : doc.end();
    if (doc.is_discarded() || !doc.is_object() || list == doc.end() || !list->is_array()) {
      why = "not a notifications list";
    } else {
      ok = true;
      for (const auto& j : *list) {
        Entry e;
        if (!decode(j, e, why)) {
          ok = false;
          break;
        }
        next = std::max(next, e.id + 1);
        entries.push_back(std::move(e));
      }
      if (auto n = doc.find("nextId"); ok && n != doc.end() && n->is_number_integer()) {
        next = std::max(next, n->get<std::int64_t>());
      }
    }
  }
  if (ok) {
    pending_ = std::move(entries);
    nextId_ = next;
    return;
  }
  const auto aside = corruptAsideName(file_);
  std::filesystem::rename(file_, aside, ec);
  if (ec) log::line("Notifications file unreadable (" + why + "), could not be kept aside: " + ec.message());
  else log::line("Notifications file unreadable (" + why + "), kept as " + aside.filename().string());
}

void FileNotifications::save() {
  json list = json::array();
  for (const Entry& e : pending_) list.push_back(encode(e));
  const json doc{{"nextId", nextId_}, {"notifications", std::move(list)}};
  std::string error;
  // Every start of the game plans the schedule anew: it need not wait for the disk.
  if (writeAtomic(file_, doc.dump(2, ' ', false, json::error_handler_t::replace) + "\n", &error, Sync::Replace)) {
    if (failing_) log::line("Notifications file written again");
    failing_ = false;
    return;
  }
  // The schedule stays in memory; the next change tries the whole file again.
  if (!failing_) log::line("Notifications file not written: " + error);
  failing_ = true;
}

void FileNotifications::cancelAll() {
  cancel();
  save();
}

void FileNotifications::schedule(const NotificationPlan& plan) {
  add(plan);
  save();
}

void FileNotifications::replaceAll(const std::vector<NotificationPlan>& plans) {
  cancel();
  for (const NotificationPlan& p : plans) add(p);
  save();
}

void FileNotifications::cancel() {
  if (!pending_.empty()) log::line("Notifications cancelled: " + std::to_string(pending_.size()));
  pending_.clear();
}

void FileNotifications::add(const NotificationPlan& plan) {
  Entry e;
  e.id = nextId_++;
  e.plan = plan;
  if (!knownIcon(e.plan.smallIcon)) {
    log::line("Notification icon unknown: " + e.plan.smallIcon + ", using bell");
    e.plan.smallIcon = "bell";
  }
  if (!std::isfinite(e.plan.delaySeconds) || e.plan.delaySeconds < 0) e.plan.delaySeconds = 0;
  e.scheduledAt = now_();
  e.due = e.scheduledAt.addSeconds(e.plan.delaySeconds);
  log::line("Notification scheduled: #" + std::to_string(e.id) + " at " + e.due.toString() + " (in " +
            std::to_string(static_cast<long long>(std::llround(e.plan.delaySeconds))) + " s), " + e.plan.smallIcon +
            " " + colourText(e.plan.iconColor) + ", " + e.plan.title + ": " + e.plan.text);
  pending_.push_back(std::move(e));
}

}  // namespace px
