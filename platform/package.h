#pragma once
// Where the packaged, read-only files of the game are: the level database (data/) and the
// pictures, sounds and fonts (assets/). On a desktop build this is the source tree unless the
// environment variable PELLIX_PACKAGE_DIR names another folder.
#include <filesystem>
#include <string>

namespace px {

std::filesystem::path packageDir();
// packageDir()/assets/<kind>/<name>, e.g. asset("pictures", "coin.png").
std::filesystem::path asset(const std::string& kind, const std::string& name);

}  // namespace px
