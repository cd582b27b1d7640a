#include "platform/device.h"

#include <sys/stat.h>

#include <random>

#include "platform/files.h"
#include "platform/log.h"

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

std::string deviceIdentifier(const std::filesystem::path& dataDir) {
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
