#include "platform/package.h"

#include <cstdlib>
#include <system_error>
#include <utility>

// Developer builds know their source tree; a packaged build has none to fall back to.
#ifndef PELLIX_PACKAGE_DIR
#define PELLIX_PACKAGE_DIR "."
#endif

namespace px {

std::filesystem::path installedPackageDir(const std::filesystem::path& executable) {
  if (executable.empty()) return {};
  std::error_code ec;
  const std::filesystem::path dir = executable.parent_path().parent_path() / "share" / "pellix";
  return std::filesystem::is_directory(dir / "assets", ec) ? dir : std::filesystem::path{};
}

std::filesystem::path packageDir() {
  if (const char* env = std::getenv("PELLIX_PACKAGE_DIR"); env && *env) return env;
  static const std::filesystem::path installed = [] {
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path{} : installedPackageDir(exe);
  }();
  return installed.empty() ? std::filesystem::path(PELLIX_PACKAGE_DIR) : installed;
}

namespace {
std::function<LaterFile(const std::string&, bool)>& laterFiles() {
  static std::function<LaterFile(const std::string&, bool)> answer;
  return answer;
}
}  // namespace

LaterFile laterFile(const std::string& name, bool fetch) {
  return laterFiles() ? laterFiles()(name, fetch) : LaterFile::Here;
}

void setLaterFiles(std::function<LaterFile(const std::string&, bool)> answer) { laterFiles() = std::move(answer); }

std::filesystem::path asset(const std::string& kind, const std::string& name) {
  return packageDir() / "assets" / kind / name;
}

}  // namespace px
