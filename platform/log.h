#pragma once
// The debug log: free-form lines, no levels. Every line goes to standard error and, once a log
// file is open, is appended to it. Registered secrets never reach any output.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace px::log {

void line(std::string_view text);

// Appends later lines to file (created when missing), flushed per line. False when it cannot
// be opened; the log then goes on to standard error alone. Once the file passes kFileLimit it is
// moved to "<file>.1", replacing an older one, and a fresh file starts.
inline constexpr std::uintmax_t kFileLimit = 1u << 20;
bool openFile(const std::filesystem::path& file);
void closeFile();

// Standard error is on by default; tests and benchmarks may silence it.
void setStderr(bool on);

// Every later line has each occurrence of value replaced by "***". Empty values are ignored.
void addSecret(std::string value);
void clearSecrets();

// Receives every later line (after redaction); an empty function removes it.
void setCapture(std::function<void(const std::string&)> sink);

// While it lives, whatever libraries write straight to standard error (not through this log) goes
// to the log file, or nowhere without one: for calls that print noise of their own, such as a
// sound library probing for a device that is not there. Log lines meanwhile go to the terminal as
// before and into the file once.
class StderrToLogFile {
 public:
  StderrToLogFile();
  ~StderrToLogFile();
  StderrToLogFile(const StderrToLogFile&) = delete;
  StderrToLogFile& operator=(const StderrToLogFile&) = delete;

 private:
  int saved_ = -1;
};

// Collects the lines logged while it lives, for tests; restores the previous capture after.
class Capture {
 public:
  Capture();
  ~Capture();
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;

  const std::vector<std::string>& lines() const { return lines_; }
  // True when some line contains text.
  bool contains(std::string_view text) const;
  void clear() { lines_.clear(); }

 private:
  std::vector<std::string> lines_;
  std::function<void(const std::string&)> previous_;
};

}  // namespace px::log
