#include "platform/settings.h"

#include <condition_variable>
#include <limits>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "platform/datetime.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/utf8.h"

namespace px {
namespace {

using nlohmann::json;

std::string clean(std::string_view s) {
  if (utf8::valid(s)) return std::string(s);
  return utf8::fromU16(utf8::toU16(s));
}

// Reads the file's JSON object into out; an explanation when it is not one of ints and strings.
bool decode(const std::string& bytes, std::map<std::string, std::variant<int, std::string>, std::less<>>& out,
            std::string& why) {
  if (!utf8::valid(bytes)) {
    why = "not UTF-8 text";
    return false;
  }
  json doc = json::parse(bytes, nullptr, false);
  if (doc.is_discarded()) {
    why = "not JSON";
    return false;
  }
  if (!doc.is_object()) {
    why = "not a JSON object";
    return false;
  }
  for (const auto& [key, value] : doc.items()) {
    if (value.is_string()) {
      out.insert_or_assign(key, value.get<std::string>());
    } else if (value.is_number_integer()) {
      // Non-negative numbers arrive as number_unsigned, which may exceed the int64 range.
      const bool fits = value.is_number_unsigned()
                            ? value.get<std::uint64_t>() <= std::numeric_limits<int>::max()
                            : value.get<std::int64_t>() >= std::numeric_limits<int>::min() &&
                                  value.get<std::int64_t>() <= std::numeric_limits<int>::max();
      if (!fits) {
        why = "value of " + key + " is not a 32-bit integer";
        return false;
      }
      out.insert_or_assign(key, static_cast<int>(value.get<std::int64_t>()));
    } else {
      why = "value of " + key + " is neither an integer nor a string";
      return false;
    }
  }
  return true;
}


}  // namespace

// One thread that writes what it is handed, newest content only, in order.
struct Settings::Writer {
  std::mutex mu;
  std::condition_variable wake, idle;
  std::optional<std::pair<std::filesystem::path, std::string>> next;
  bool busy = false;
  bool stop = false;
  std::vector<std::pair<bool, std::string>> outcomes;   // (written, error), oldest first
  std::thread thread;

  Writer() : thread([this] { run(); }) {}
  ~Writer() {
    {
      std::lock_guard<std::mutex> lock(mu);
      stop = true;
    }
    wake.notify_all();
    thread.join();
  }
  void run() {
    std::unique_lock<std::mutex> lock(mu);
    for (;;) {
      wake.wait(lock, [this] { return stop || next; });
      if (!next) return;   // stopping, with nothing left to write
      auto [file, bytes] = std::move(*next);
      next.reset();
      busy = true;
      lock.unlock();
      std::string error;
      const bool ok = files::writeAtomic(file, bytes, &error);
      lock.lock();
      busy = false;
      outcomes.emplace_back(ok, std::move(error));
      idle.notify_all();
    }
  }
  std::vector<std::pair<bool, std::string>> wait() {
    std::unique_lock<std::mutex> lock(mu);
    idle.wait(lock, [this] { return !busy && !next; });
    return std::exchange(outcomes, {});
  }
  std::vector<std::pair<bool, std::string>> take() {
    std::lock_guard<std::mutex> lock(mu);
    return std::exchange(outcomes, {});
  }
};

Settings::Settings() = default;

Settings::~Settings() {
  if (writer_) settle();
}

void Settings::outcome(bool ok, const std::string& error) {
  if (!ok) {
    if (!failing_) log::line("Settings not written, kept in memory: " + error);
    failing_ = true;
    dirty_ = true;   // written again, whole, by the next flush
    return;
  }
  if (failing_) log::line("Settings written again");
  failing_ = false;
}

void Settings::settle() {
  if (!writer_) return;
  for (const auto& [ok, error] : writer_->wait()) outcome(ok, error);
}

bool Settings::pending() const {
  if (dirty_) return true;
  if (!writer_) return false;
  std::lock_guard<std::mutex> lock(writer_->mu);
  return writer_->busy || writer_->next.has_value();
}

bool Settings::load(const std::filesystem::path& file) {
  settle();
  values_.clear();
  file_ = file;
  dirty_ = false;
  failing_ = false;

  std::error_code ec;
  const std::filesystem::path tmp = files::tempPathFor(file);
  if (std::filesystem::exists(std::filesystem::symlink_status(tmp, ec))) {
    std::filesystem::remove(tmp, ec);
    log::line("Settings: removed an unfinished write");
  }

  const auto status = std::filesystem::symlink_status(file, ec);
  if (!std::filesystem::exists(status)) return true;   // fresh install

  std::string why = "cannot be read";
  const std::optional<std::string> bytes = files::readAll(file);
  if (bytes && decode(*bytes, values_, why)) return true;

  values_.clear();
  const std::filesystem::path aside = corruptAsideName(file);
  std::filesystem::rename(file, aside, ec);
  if (ec) {
    log::line("Settings file unreadable (" + why + "), could not be kept aside: " + ec.message());
  } else {
    log::line("Settings file unreadable, kept as " + aside.filename().string());
    log::line("Settings: " + file.filename().string() + " " + why);
  }
  return false;
}

int Settings::getInt(std::string_view key, int def) const {
  const auto it = values_.find(key);
  if (it == values_.end()) return def;
  const int* v = std::get_if<int>(&it->second);
  return v ? *v : def;
}

std::string Settings::getString(std::string_view key, std::string_view def) const {
  const auto it = values_.find(key);
  if (it != values_.end())
    if (const std::string* v = std::get_if<std::string>(&it->second)) return *v;
  return std::string(def);
}

void Settings::set(std::string_view key, Value value) {
  const std::string k = clean(key);
  const auto it = values_.find(k);
  if (it != values_.end()) {
    if (it->second == value) return;   // rewriting the same value costs no disk write
    it->second = std::move(value);
  } else {
    values_.emplace(k, std::move(value));
  }
  dirty_ = true;
}

void Settings::setInt(std::string_view key, int value) { set(key, value); }

void Settings::setString(std::string_view key, std::string_view value) { set(key, clean(value)); }

bool Settings::hasKey(std::string_view key) const { return values_.find(key) != values_.end(); }

void Settings::deleteKey(std::string_view key) {
  const auto it = values_.find(key);
  if (it == values_.end()) return;
  values_.erase(it);
  dirty_ = true;
}

void Settings::deleteAll() {
  if (values_.empty()) return;
  values_.clear();
  dirty_ = true;
}

void Settings::flushInBackground() {
  if (file_.empty()) return;
  if (writer_) {
    for (const auto& [ok, error] : writer_->take()) outcome(ok, error);
  }
  if (!dirty_) return;
  if (!writer_) writer_ = std::make_unique<Writer>();
  {
    std::lock_guard<std::mutex> lock(writer_->mu);
    writer_->next.emplace(file_, dumpJson() + "\n");
  }
  writer_->wake.notify_one();
  dirty_ = false;
}

void Settings::flush() {
  settle();
  if (!dirty_ || file_.empty()) return;
  std::string error;
  if (!files::writeAtomic(file_, dumpJson() + "\n", &error)) {
    if (!failing_) log::line("Settings not written, kept in memory: " + error);
    failing_ = true;
    return;
  }
  if (failing_) log::line("Settings written again");
  failing_ = false;
  dirty_ = false;
}

std::string Settings::dumpJson() const {
  json doc = json::object();
  for (const auto& [key, value] : values_) {
    if (const int* i = std::get_if<int>(&value))
      doc[key] = *i;
    else
      doc[key] = std::get<std::string>(value);
  }
  // Keys and values are valid UTF-8 by construction; replace guards the dump regardless.
  return doc.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace px
