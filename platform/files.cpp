#include "platform/files.h"

#include "platform/datetime.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>

namespace px {
namespace {

// Tests set these while an engine may write settings on its writer thread.
std::atomic<WriteFault> g_fault{WriteFault::None};
std::atomic<std::size_t> g_faultAfter{0};

std::string describe(const std::filesystem::path& file, const char* step, int err) {
  return "cannot " + std::string(step) + " " + file.string() + ": " + std::strerror(err);
}

void setError(std::string* error, std::string text) {
  if (error) *error = std::move(text);
}

// Writes all bytes, retrying short writes and interruptions.
bool writeFully(int fd, const char* data, std::size_t size, int& err) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

void syncFolder(const std::filesystem::path& folder) {
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  // The rename is already done; a folder that cannot be synced (some file systems refuse)
  // only weakens durability after a power loss, it does not undo the write.
  (void)::fsync(fd);
  ::close(fd);
}

// Like mkdir -p, with the new folders private to the user as SDL makes them.
bool makeFolders(const std::filesystem::path& dir) {
  std::error_code ec;
  if (std::filesystem::is_directory(dir, ec)) return true;
  if (dir.has_parent_path() && dir.parent_path() != dir && !makeFolders(dir.parent_path())) return false;
  return ::mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST;
}

}  // namespace

std::optional<std::string> readAll(const std::filesystem::path& file) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return bytes;
}

std::filesystem::path tempPathFor(const std::filesystem::path& file) {
  std::filesystem::path tmp = file;
  tmp += ".tmp";
  return tmp;
}

void injectWriteFault(WriteFault fault, std::size_t afterBytes) {
  g_faultAfter = afterBytes;
  g_fault = fault;
}

bool writeAtomic(const std::filesystem::path& file, std::string_view bytes, std::string* error, Sync sync) {
  const WriteFault fault = g_fault.exchange(WriteFault::None);

  const std::filesystem::path tmp = tempPathFor(file);
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) {
    setError(error, describe(tmp, "create", errno));
    return false;
  }
  auto fail = [&](const char* step, int err) {
    ::close(fd);
    ::unlink(tmp.c_str());
    setError(error, describe(file, step, err));
    return false;
  };

  int err = 0;
  std::size_t size = bytes.size();
  if (fault != WriteFault::None && g_faultAfter < size) size = g_faultAfter;
  if (!writeFully(fd, bytes.data(), size, err)) return fail("write", err);
  if (fault == WriteFault::Crash) {
    // A killed process cleans nothing up: the partial temporary file stays.
    ::close(fd);
    setError(error, "write interrupted (injected crash)");
    return false;
  }
  if (fault == WriteFault::DiskFull) return fail("write", ENOSPC);
  if (sync == Sync::Durable && ::fsync(fd) != 0) return fail("sync", errno);
  if (::close(fd) != 0) {
    const int closeErr = errno;
    ::unlink(tmp.c_str());
    setError(error, describe(file, "close", closeErr));
    return false;
  }
  if (::rename(tmp.c_str(), file.c_str()) != 0) {
    const int renameErr = errno;
    ::unlink(tmp.c_str());
    setError(error, describe(file, "replace", renameErr));
    return false;
  }
  if (sync == Sync::Durable) syncFolder(file.parent_path());
  return true;
}

std::filesystem::path defaultDataDir() {
  std::filesystem::path base;
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) {
    base = xdg;
  } else {
    const char* home = std::getenv("HOME");
    if (!home || !*home) {
      const passwd* pw = ::getpwuid(::getuid());
      home = pw ? pw->pw_dir : nullptr;
    }
    base = std::filesystem::path(home && *home ? home : ".") / ".local" / "share";
  }
  std::filesystem::path dir = base / "pellix";
  makeFolders(dir);
  return dir;
}

std::filesystem::path corruptAsideName(const std::filesystem::path& file) {
  const DateTime now = DateTime::systemNow();
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, ".corrupt-%04d%02d%02d-%02d%02d%02d", now.year(), now.month(), now.day(),
                now.hour(), now.minute(), now.second());
  std::filesystem::path base = file;
  base += stamp;
  std::filesystem::path name = base;
  std::error_code ec;
  for (int n = 2; std::filesystem::exists(std::filesystem::symlink_status(name, ec)); ++n) {
    name = base;
    name += '-';
    name += std::to_string(n);
  }
  return name;
}

}  // namespace px
