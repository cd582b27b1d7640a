#include "platform/device.h"

#include "platform/log.h"

#if defined(__ANDROID__)

#include <optional>

#include "platform/android/secure_setting.h"

namespace px {

std::string deviceIdentifier(const std::filesystem::path&) {
  const std::optional<std::string> id = android::secureSetting("android_id");
  if (!id || id->empty()) {
    log::line("The system gave no device identifier");
    return "";
  }
  log::addSecret(*id);
  return *id;
}

}  // namespace px

#else

#include <sys/stat.h>

#include <random>

#include "platform/files.h"

namespace px {
namespace {

bool wellFormed(const std::string& s) {
  if (s.size() != 32) return false;
  for (char c : s) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

std::string fresh() {
  std::random_device rd;
  static const char* hex = "0123456789abcdef";
  std::string s;
  for (int i = 0; i < 32; ++i) s += hex[rd() & 15u];
  return s;
}

}  // namespace

// The desktop has no identifier of its own: the stand-in is made once and kept in the data folder.
std::string deviceIdentifier(const std::filesystem::path& dataDir) {
  if (dataDir.empty()) {
    log::line("No data folder: no device identifier in this run");
    return "";
  }
  const auto file = dataDir / "device_id";
  if (auto text = readAll(file)) {
    std::string id = *text;
    while (!id.empty() && (id.back() == '\n' || id.back() == '\r' || id.back() == ' ')) id.pop_back();
    if (wellFormed(id)) {
      log::addSecret(id);
      return id;
    }
    log::line("Device identifier file unreadable; making a new one");
  }
  const std::string id = fresh();
  log::addSecret(id);
  std::string why;
  if (!writeAtomic(file, id + "\n", &why)) {
    log::line("Device identifier not stored: " + why);
    return "";
  }
  ::chmod(file.c_str(), 0600);
  return id;
}

}  // namespace px

#endif
