#include "platform/settings.h"

#include <algorithm>

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <limits>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <semaphore>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "platform/datetime.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/threads.h"
#include "platform/utf8.h"

namespace px {
namespace {

using nlohmann::json;

std::string clean(std::string_view s) {
  if (utf8::valid(s)) return std::string(s);
  return utf8::fromU16(utf8::toU16(s));
}

using Values = std::map<std::string, std::variant<int, std::string>, std::less<>>;

// Reads a settings file value by value, so that one value that cannot be read costs only its own
// key and a file broken part-way still gives what came before the break, except a number that
// the end of the file cuts: it might be the front of a larger one.
class Salvage : public nlohmann::json_sax<json> {
 public:
  Salvage(std::string_view input, Values& out) : input_(input), out_(out) {}

  std::vector<std::string> unreadable;   // "key (why)" for each value left at its default
  std::string broken;                    // why the file as a whole is not a settings file

  bool null() override { return bad("null"); }
  bool boolean(bool) override { return bad("a boolean"); }
  // The parser hands non-negative numbers to number_unsigned, so only the bottom can be passed here.
  bool number_integer(number_integer_t v) override {
    if (v < std::numeric_limits<int>::min()) return bad("out of range");
    return good(static_cast<int>(v));
  }
  bool number_unsigned(number_unsigned_t v) override {
    if (v > static_cast<number_unsigned_t>(std::numeric_limits<int>::max())) return bad("out of range");
    return good(static_cast<int>(v));
  }
  bool number_float(number_float_t, const string_t&) override { return bad("a fraction"); }
  bool string(string_t& v) override { return good(std::move(v)); }
  bool binary(binary_t&) override { return bad("binary"); }
  bool start_object(std::size_t) override {
    if (depth_ == 0) sawObject_ = true;
    else if (depth_ == 1) bad("an object");
    ++depth_;
    return true;
  }
  bool end_object() override {
    if (--depth_ == 0) commit();
    return true;
  }
  bool start_array(std::size_t) override {
    if (depth_ == 0) return notObject();
    if (depth_ == 1) bad("a list");
    ++depth_;
    return true;
  }
  bool end_array() override {
    --depth_;
    return true;
  }
  bool key(string_t& k) override {
    if (depth_ == 1) {
      commit();
      key_ = std::move(k);
    }
    return true;
  }
  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception&) override {
    if (broken.empty()) broken = sawObject_ ? "broken at byte " + std::to_string(position) : "not JSON";
    if (pending_ && std::holds_alternative<int>(*pending_) && position > input_.size()) {
      const std::size_t end = input_.find_last_not_of(" \t\r\n");
      const std::string digits = std::to_string(std::get<int>(*pending_));
      if (end != std::string_view::npos && input_.substr(0, end + 1).ends_with(digits)) pending_.reset();
    }
    commit();
    return false;
  }

 private:
  using Value = std::variant<int, std::string>;
  bool good(Value v) {
    if (depth_ == 0) return notObject();
    if (depth_ == 1) pending_ = std::move(v);
    return true;
  }
  bool bad(const char* why) {
    if (depth_ == 0) return notObject();
    if (depth_ == 1) {
      pending_.reset();
      out_.erase(key_);   // a later value of a key replaces an earlier one, also by its default
      unreadable.push_back(key_ + " (" + why + ")");
    }
    return true;
  }
  bool notObject() {
    broken = "not a JSON object";
    return false;
  }
  void commit() {
    if (pending_) out_.insert_or_assign(key_, std::move(*pending_));
    pending_.reset();
  }

  std::string_view input_;
  Values& out_;
  int depth_ = 0;
  bool sawObject_ = false;
  std::string key_;
  std::optional<Value> pending_;
};

}  // namespace

// One thread that writes what it is handed, newest content only, in order.
struct Settings::Writer {
  // A snapshot of the file to write, or other work to do in its place in the order.
  struct Item {
    std::filesystem::path file;
    std::string bytes;
    std::function<void()> work;
  };
  std::mutex mu;
  // One release an item handed over (or the stop). A semaphore, not a condition variable:
  // glibc's signal can wait for waiters woken before, which would hold up the frame that hands
  // a write over.
  std::counting_semaphore<> wake{0};
  std::condition_variable idle;
  std::deque<Item> queue;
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
    wake.release();
    thread.join();
  }
  void run() {
    runsBesideFrames();
    std::unique_lock<std::mutex> lock(mu);
    for (;;) {
      if (queue.empty()) {
        if (stop) return;   // stopping, with nothing left to do
        lock.unlock();
        wake.acquire();
        lock.lock();
        continue;
      }
      Item item = std::move(queue.front());
      queue.pop_front();
      busy = true;
      lock.unlock();
      const bool isWork = static_cast<bool>(item.work);
      std::string error;
      bool ok = true;
      if (isWork) {
        try {
          item.work();
        } catch (const std::exception& e) {
          log::line(std::string("Work in order with the settings failed: ") + e.what());
        }
        item.work = nullptr;   // what it holds goes now, before the next item is done
      } else {
        ok = files::writeAtomic(item.file, item.bytes, &error);
      }
      lock.lock();
      busy = false;
      if (!isWork) outcomes.emplace_back(ok, std::move(error));
      idle.notify_all();
    }
  }
  // A newer snapshot replaces one still waiting, unless work stands between them.
  void write(std::filesystem::path file, std::string bytes) {
    std::lock_guard<std::mutex> lock(mu);
    if (!queue.empty() && !queue.back().work) {
      queue.back().file = std::move(file);
      queue.back().bytes = std::move(bytes);
    } else {
      queue.push_back({std::move(file), std::move(bytes), nullptr});
    }
  }
  void add(std::function<void()> work) {
    std::lock_guard<std::mutex> lock(mu);
    queue.push_back({{}, {}, std::move(work)});
  }
  std::vector<std::pair<bool, std::string>> wait() {
    std::unique_lock<std::mutex> lock(mu);
    idle.wait(lock, [this] { return !busy && queue.empty(); });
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
  if (onWritten) onWritten();
}

void Settings::settle() {
  if (!writer_) return;
  for (const auto& [ok, error] : writer_->wait()) outcome(ok, error);
}

bool Settings::pending() const {
  if (dirty_) return true;
  if (!writer_) return false;
  std::lock_guard<std::mutex> lock(writer_->mu);
  // A write that failed is not on disk, even before its failure has been taken.
  const bool failed = std::any_of(writer_->outcomes.begin(), writer_->outcomes.end(),
                                  [](const auto& o) { return !o.first; });
  return writer_->busy || !writer_->queue.empty() || failed;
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

  const std::optional<std::string> bytes = files::readAll(file);
  std::string broken = "cannot be read";
  std::vector<std::string> unreadable;
  if (bytes) {
    Salvage salvage(*bytes, values_);
    json::sax_parse(*bytes, &salvage);
    broken = bytes->empty() ? "empty" : salvage.broken;
    unreadable = std::move(salvage.unreadable);
  }
  for (const std::string& what : unreadable) log::line("Settings: value of " + what + " cannot be read, default used");
  if (broken.empty() && unreadable.empty()) return true;

  const std::filesystem::path aside = corruptAsideName(file);
  if (broken.empty()) {
    // The file is still in use; the next write drops the values that could not be read, so a
    // copy of them is kept.
    std::filesystem::copy_file(file, aside, ec);
    if (ec) log::line("Settings: could not keep a copy of the file: " + ec.message());
    else log::line("Settings: a copy of the file kept as " + aside.filename().string());
    return false;
  }
  std::filesystem::rename(file, aside, ec);
  if (ec) {
    log::line("Settings file unreadable (" + broken + "), could not be kept aside: " + ec.message());
  } else {
    log::line("Settings file unreadable, kept as " + aside.filename().string());
    log::line("Settings: " + file.filename().string() + " " + broken);
  }
  if (!values_.empty()) {
    log::line("Settings: " + std::to_string(values_.size()) + " values read from it before the break");
    // The file is gone aside: the next write must bring back what was read, changed or not.
    dirty_ = true;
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
#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
  // A page without threads writes at once.
  flush();
  return;
#endif
  if (file_.empty()) return;
  if (writer_) {
    for (const auto& [ok, error] : writer_->take()) outcome(ok, error);
  }
  if (!dirty_) return;
  if (!writer_) writer_ = std::make_unique<Writer>();
  writer_->write(file_, dumpJson() + "\n");
  writer_->wake.release();
  dirty_ = false;
}

void Settings::writeInOrder(std::function<void()> work) {
  if (!work) return;
#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
  // A page without threads does it now: what it writes still comes before the next flush.
  work();
  return;
#endif
  if (!writer_) writer_ = std::make_unique<Writer>();
  writer_->add(std::move(work));
  writer_->wake.release();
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
  if (onWritten) onWritten();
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
