#pragma once
// The key-value settings store: 32-bit integers and UTF-8 strings under case-sensitive keys,
// kept as one JSON object file in the data folder. Each key keeps the type it was last set
// with; reading it as the other type gives the default.
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <variant>

namespace px {

class Settings {
 public:
  // Empty and not tied to a file until load(): flush() then keeps everything in memory.
  Settings() = default;

  // Replaces the store with the file's content and ties it to that file. A missing file is a
  // fresh install. A file that cannot be used is logged, moved aside (never over an earlier
  // one) and the store starts empty; the result is then false. A temporary file left by a
  // write that never finished is removed.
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
  bool pending() const { return dirty_; }
  // Called after each write that reached the file (the browser build copies the data folder to
  // the page's storage then).
  std::function<void()> onWritten;

  // Every key on one line as a JSON object, keys sorted.
  std::string dumpJson() const;

 private:
  using Value = std::variant<int, std::string>;
  void set(std::string_view key, Value value);

  std::map<std::string, Value, std::less<>> values_;
  std::filesystem::path file_;
  bool dirty_ = false;
  bool failing_ = false;   // the last write failed; logged already
};

}  // namespace px
