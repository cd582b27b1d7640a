#pragma once
// Sharing on the desktop, which has no share sheet: the captured picture is kept in the player's
// pictures folder under a name of its own, and the message with the link goes to the clipboard.
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "platform/datetime.h"
#include "platform/services.h"

namespace pellix {

// The pictures folder that user-dirs.dirs names (its XDG_PICTURES_DIR line: "$HOME/..." or an
// absolute path), else home. An empty home gives an empty folder.
std::filesystem::path picturesFolderFrom(std::string_view userDirs, const std::filesystem::path& home);
// The same from the environment: $XDG_CONFIG_HOME/user-dirs.dirs (else ~/.config/user-dirs.dirs), $HOME.
std::filesystem::path picturesFolder(const std::function<const char*(const char*)>& env);

// "pellix-2026-12-24-110241.png"; a second share within the same second adds "-2", "-3" ...
std::string sharedPictureName(const px::DateTime& when, int attempt);

struct ShareOutcome {
  bool shared = false;
  std::filesystem::path picture;   // where the picture went, when shared
  std::string error;               // why not, when not
};

// Copies the picture into folder (made when missing) under a new name, then puts text on the
// clipboard. Nothing reaches the clipboard when the picture could not be kept.
ShareOutcome shareOnDesktop(const std::filesystem::path& picture, const std::filesystem::path& folder,
                            const std::string& text, const px::DateTime& when, px::SystemServices& system);

}  // namespace pellix
