#include "platform/log.h"

#include <algorithm>
#include <cstdio>
#include <mutex>

#if defined(__unix__) || defined(__APPLE__)
#include <fcntl.h>
#include <unistd.h>
#define PELLIX_HAVE_FDS 1
#endif

namespace px::log {
namespace {

// HTTP replies complete on worker threads, so the log may be reached from more than one.
struct State {
  std::mutex mutex;
  std::FILE* file = nullptr;
  std::filesystem::path path;   // of file
  bool toStderr = true;
  int terminal = -1;   // standard error as it was, while StderrToLogFile has moved it
  std::vector<std::string> secrets;   // longest first, so a secret inside another goes with it
  std::function<void(const std::string&)> capture;
};

// Never destroyed, so destructors of other statics may still log at exit.
State& state() {
  static State* s = new State;
  return *s;
}

void redact(std::string& text, const std::vector<std::string>& secrets) {
  for (const std::string& secret : secrets) {
    for (std::size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 3))
      text.replace(at, secret.size(), "***");
  }
}

void writeLine(std::FILE* out, const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), out);
  std::fputc('\n', out);
  std::fflush(out);
}

void writeFd([[maybe_unused]] int fd, [[maybe_unused]] std::string text) {
#ifdef PELLIX_HAVE_FDS
  text += '\n';
  for (std::size_t at = 0; at < text.size();) {
    const ssize_t n = ::write(fd, text.data() + at, text.size() - at);
    if (n <= 0) return;
    at += static_cast<std::size_t>(n);
  }
#endif
}

// Past the limit the file becomes the one older file kept and a fresh one starts. The size is the
// file's own, so what StderrToLogFile lets libraries write into it counts too.
void rotateIfFull(State& s) {
  const long size = std::ftell(s.file);
  if (size < 0 || static_cast<std::uintmax_t>(size) <= kFileLimit) return;
  std::fclose(s.file);
  std::filesystem::path older = s.path;
  older += ".1";
  std::error_code ec;
  std::filesystem::rename(s.path, older, ec);
  // Should the move fail, the file is started afresh all the same: it must not grow on.
  s.file = std::fopen(s.path.c_str(), ec ? "wb" : "ab");
}

}  // namespace

void line(std::string_view text) {
  State& s = state();
  std::function<void(const std::string&)> sink;
  std::string out(text);
  {
    std::lock_guard lock(s.mutex);
    if (!s.secrets.empty()) redact(out, s.secrets);
    if (s.toStderr) {
      // Standard error moved into the log file would give the file the line twice.
      if (s.terminal >= 0) writeFd(s.terminal, out);
      else writeLine(stderr, out);
    }
    if (s.file) {
      writeLine(s.file, out);
      rotateIfFull(s);
    }
    sink = s.capture;
  }
  // Outside the lock so a capture may itself log or register secrets.
  if (sink) sink(out);
}

bool openFile(const std::filesystem::path& file) {
  std::FILE* f = std::fopen(file.c_str(), "ab");
  State& s = state();
  std::lock_guard lock(s.mutex);
  if (s.file) std::fclose(s.file);
  s.file = f;
  s.path = file;
  if (!f) return false;
  // A file left full by an earlier run is moved aside before this run writes to it.
  std::fseek(f, 0, SEEK_END);
  rotateIfFull(s);
  return s.file != nullptr;
}

void closeFile() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  if (s.file) std::fclose(s.file);
  s.file = nullptr;
}

void setStderr(bool on) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  s.toStderr = on;
}

void addSecret(std::string value) {
  if (value.empty()) return;
  State& s = state();
  std::lock_guard lock(s.mutex);
  if (std::find(s.secrets.begin(), s.secrets.end(), value) != s.secrets.end()) return;
  s.secrets.push_back(std::move(value));
  std::stable_sort(s.secrets.begin(), s.secrets.end(),
                   [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
}

void clearSecrets() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  s.secrets.clear();
}

void setCapture(std::function<void(const std::string&)> sink) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  s.capture = std::move(sink);
}

StderrToLogFile::StderrToLogFile() {
#ifdef PELLIX_HAVE_FDS
  State& s = state();
  std::lock_guard lock(s.mutex);
  std::fflush(stderr);
  saved_ = ::dup(STDERR_FILENO);
  if (saved_ < 0) return;
  if (s.terminal < 0) s.terminal = saved_;
  if (s.file) {
    std::fflush(s.file);
    ::dup2(::fileno(s.file), STDERR_FILENO);
  } else if (const int null = ::open("/dev/null", O_WRONLY); null >= 0) {
    ::dup2(null, STDERR_FILENO);
    ::close(null);
  }
#endif
}

StderrToLogFile::~StderrToLogFile() {
#ifdef PELLIX_HAVE_FDS
  if (saved_ < 0) return;
  State& s = state();
  std::lock_guard lock(s.mutex);
  std::fflush(stderr);
  ::dup2(saved_, STDERR_FILENO);
  if (s.terminal == saved_) s.terminal = -1;
  ::close(saved_);
#endif
}

Capture::Capture() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  previous_ = std::move(s.capture);
  s.capture = [this](const std::string& text) { lines_.push_back(text); };
}

Capture::~Capture() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  s.capture = std::move(previous_);
}

bool Capture::contains(std::string_view text) const {
  return std::any_of(lines_.begin(), lines_.end(),
                     [&](const std::string& l) { return l.find(text) != std::string::npos; });
}

}  // namespace px::log
