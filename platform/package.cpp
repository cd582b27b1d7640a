#include "platform/package.h"

#include <cstdlib>

#ifndef PELLIX_PACKAGE_DIR
#define PELLIX_PACKAGE_DIR "."
#endif

namespace px {

std::filesystem::path packageDir() {
  if (const char* env = std::getenv("PELLIX_PACKAGE_DIR"); env && *env) return env;
  return PELLIX_PACKAGE_DIR;
}

std::filesystem::path asset(const std::string& kind, const std::string& name) {
  return packageDir() / "assets" / kind / name;
}

}  // namespace px
