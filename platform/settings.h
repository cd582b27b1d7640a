#pragma once
// The key-value settings store: 32-bit integers and UTF-8 strings under case-sensitive keys,
// kept as one JSON object file in the data folder. Each key keeps the type it was last set
// with; reading it as the other type gives the default.
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

namespace px {

class Settings {
 public:
  // Empty and not tied to a file until load(): flush() then keeps everything in memory.
  Settings();
  // Waits for a write handed to the background.
  ~Settings();
  Settings(const Settings&) = delete;
  Settings& operator=(const Settings&) = delete;

  // Replaces the store with the file's content and ties it to that file. A missing file is a
  // fresh install. A value that cannot be read (not an integer within 32 bits nor a string)
  // leaves its key at the default and every other key is kept; a copy of the file is kept
  // aside. A file that is not a JSON object, or breaks part-way, is moved aside (never over an
  // earlier one) and the values read before the break are kept. Either is logged and the
  // result is then false. A temporary file left by a write that never finished is removed.
  bool load(const std::filesystem::path& file);
  const std::filesystem::path& file() const { return file_; }

  int getInt(std::string_view key, int def = 0) const;
  std::string getString(std::string_view key, std::string_view def = "") const;
  // Bytes that are not UTF-8 are stored as U+FFFD.
  void setInt(std::string_view key, int value);
  void setString(std::string_view key, std::string_view value);
  bool hasKey(std::string_view key) const;
  void deleteKey(std::string_view key);
  void deleteAll();

  // Writes the whole file when something changed since the last successful write. On failure
  // the change stays pending for the next flush and the failure is logged once per outage.
  void flush();
  // The same write on a thread of its own, so the caller (the engine, at the end of every frame)
  // never waits for the disk: the content as it is now is handed over and written in order after
  // any earlier one. A failure shows on a later call, logged as flush() logs it, and the change is
  // pending again.
  void flushInBackground();
  // Runs `work` on that thread, after every write handed over before it and before every one
  // handed over after it: what is stored elsewhere (a database row) is on disk before settings
  // that count on it, and the caller waits for neither.
  void writeInOrder(std::function<void()> work);
  // Waits until everything handed to that thread is done.
  void settle();
  // Changes not yet on disk, or being written.
  bool pending() const;
  // Called on the caller's thread after each write that reached the file (the browser build
  // copies the data folder to the page's storage then).
  std::function<void()> onWritten;

  // Every key on one line as a JSON object, keys sorted.
  std::string dumpJson() const;

 private:
  using Value = std::variant<int, std::string>;
  struct Writer;
  void set(std::string_view key, Value value);
  void outcome(bool ok, const std::string& error);

  std::map<std::string, Value, std::less<>> values_;
  std::filesystem::path file_;
  bool dirty_ = false;
  bool failing_ = false;   // the last write failed; logged already
  std::unique_ptr<Writer> writer_;
};

}  // namespace px
