#pragma once
// The structure check: reads the layer list, every include of the source tree and the link
// lines of its CMake files, and reports each place where a folder reaches its own layer or one
// above it.
#include <filesystem>
#include <string>
#include <vector>

namespace pellix::layers {

struct Rules {
  // layers[i] holds the folders of layer i, bottom first.
  std::vector<std::vector<std::string>> layers;
  // Folders outside the layers, with the include prefixes they may use ("*" for any).
  std::vector<std::pair<std::string, std::vector<std::string>>> outside;
  // System header prefixes ("SDL") and the one folder that may include them.
  std::vector<std::pair<std::string, std::string>> system;
};

// Reads the list; false with a reason for a line it does not understand.
bool parseRules(const std::string& text, Rules& rules, std::string& error);

struct Violation {
  std::string file;  // relative to the root
  int line = 0;
  std::string what;
};

// Checks every .h/.cpp and CMakeLists.txt under root (build folders and dot folders skipped).
std::vector<Violation> check(const std::filesystem::path& root, const Rules& rules);

}  // namespace pellix::layers
