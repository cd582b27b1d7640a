// fuzz-libs: pellix_platform
// fuzz-parts: platform
// The settings file as it is found on disk: whatever it holds, loading keeps what it can read,
// and what it kept writes out and reads back unchanged.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/log.h"
#include "platform/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace fs = std::filesystem;
  static const fs::path dir = [] {
    px::log::setStderr(false);
    fs::path d = fs::temp_directory_path() / ("pellix_fuzz_settings_" + std::to_string(getpid()));
    fs::create_directories(d);
    return d;
  }();
  fs::remove_all(dir);
  fs::create_directories(dir);
  const fs::path file = dir / "settings.json";
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));

  px::Settings s;
  s.load(file);
  const std::string kept = s.dumpJson();
  if (kept.empty() || kept.front() != '{') __builtin_trap();
  (void)s.getInt("myCoin", 0);
  (void)s.getString("username", "0");
  s.setInt("myCoin", 7);
  s.flush();

  px::Settings again;
  if (!again.load(file)) __builtin_trap();
  if (again.getInt("myCoin", 0) != 7) __builtin_trap();
  if (again.dumpJson() != s.dumpJson()) __builtin_trap();
  (void)kept;
  return 0;
}
