#include "shell/desktop_share.h"

#include <fstream>
#include <sstream>
#include <system_error>

namespace pellix {

namespace fs = std::filesystem;

fs::path picturesFolderFrom(std::string_view userDirs, const fs::path& home) {
  std::istringstream in{std::string(userDirs)};
  std::string line;
  fs::path found;
  constexpr std::string_view kKey = "XDG_PICTURES_DIR=";
  while (std::getline(in, line)) {
    const std::size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line.compare(start, kKey.size(), kKey) != 0) continue;
    std::string value = line.substr(start + kKey.size());
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t' || value.back() == '\r')) value.pop_back();
    if (value.size() < 2 || value.front() != '"' || value.back() != '"') continue;
    value = value.substr(1, value.size() - 2);
    if (value.rfind("$HOME", 0) == 0 && (value.size() == 5 || value[5] == '/')) {
      if (home.empty()) continue;
      const std::string rest = value.substr(value.size() > 5 ? 6 : 5);
      found = rest.empty() ? home : home / rest;
    } else if (!value.empty() && value.front() == '/') {
      found = value;
    }
  }
  return found.empty() ? home : found;
}

fs::path picturesFolder(const std::function<const char*(const char*)>& env) {
  const char* h = env("HOME");
  const fs::path home = h && *h ? fs::path(h) : fs::path();
  const char* config = env("XDG_CONFIG_HOME");
  const fs::path dirs = (config && *config == '/' ? fs::path(config) : home / ".config") / "user-dirs.dirs";
  std::ifstream in(dirs);
  std::ostringstream text;
  if (in) text << in.rdbuf();
  return picturesFolderFrom(text.str(), home);
}

std::string sharedPictureName(const px::DateTime& when, int attempt) {
  std::string stamp = when.toString();   // "YYYY-MM-DD HH:MM:SS"
  std::string name = "pellix-" + stamp.substr(0, 10) + "-" + stamp.substr(11, 2) + stamp.substr(14, 2) + stamp.substr(17, 2);
  if (attempt > 1) name += "-" + std::to_string(attempt);
  return name + ".png";
}

ShareOutcome shareOnDesktop(const fs::path& picture, const fs::path& folder, const std::string& text,
                            const px::DateTime& when, px::SystemServices& system) {
  ShareOutcome out;
  if (folder.empty()) {
    out.error = "no pictures folder and no home folder";
    return out;
  }
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (!fs::is_directory(folder, ec)) {
    out.error = "cannot use " + folder.string();
    return out;
  }
  for (int attempt = 1; attempt <= 99; ++attempt) {
    const fs::path target = folder / sharedPictureName(when, attempt);
    if (fs::exists(target, ec)) continue;
    // copy_file never replaces here: an older share keeps its picture.
    if (!fs::copy_file(picture, target, fs::copy_options::none, ec)) {
      out.error = "cannot write " + target.string() + ": " + ec.message();
      std::error_code ignored;
      fs::remove(target, ignored);   // no half-written picture left behind (a full disk)
      return out;
    }
    out.shared = true;
    out.picture = target;
    system.setClipboard(text);
    return out;
  }
  out.error = "too many pictures this second";
  return out;
}

}  // namespace pellix
