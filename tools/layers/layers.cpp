#include "tools/layers/layers.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <sstream>

namespace pellix::layers {
namespace fs = std::filesystem;

namespace {

std::string trim(const std::string& s) {
  const auto b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(" \t\r") - b + 1);
}

std::vector<std::string> words(const std::string& s) {
  std::istringstream in(s);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

std::string readText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string topFolder(const std::string& relative) {
  const auto slash = relative.find('/');
  return slash == std::string::npos ? "" : relative.substr(0, slash);
}

bool skipped(const fs::path& relative) {
  for (const auto& part : relative) {
    const std::string s = part.string();
    if (s.empty()) continue;
    if (s[0] == '.' || s == "build" || s == "node_modules") return true;
  }
  return false;
}

struct Tree {
  const Rules& rules;
  std::map<std::string, int> layerOf;  // folder -> layer index

  std::optional<int> layer(const std::string& folder) const {
    auto it = layerOf.find(folder);
    if (it == layerOf.end()) return std::nullopt;
    return it->second;
  }
  const std::vector<std::string>* outside(const std::string& folder) const {
    for (const auto& [name, allowed] : rules.outside) {
      if (name == folder) return &allowed;
    }
    return nullptr;
  }
  std::string describe(const std::string& folder) const {
    auto l = layer(folder);
    return folder + "/ (layer " + (l ? std::to_string(*l + 1) : std::string("-")) + ")";
  }

  // Why `from` may not reach `to` (a folder, or an include path for folders outside the layers);
  // "" when it may.
  std::string refusal(const std::string& from, const std::string& toFolder, const std::string& includePath) const {
    if (from == toFolder) return "";
    if (const auto* allowed = outside(from)) {
      for (const auto& a : *allowed) {
        if (a == "*" || includePath == a || (a.back() == '/' && includePath.rfind(a, 0) == 0)) return "";
      }
      return from + "/ may reach only its own files and its listed exceptions";
    }
    const auto fromLayer = layer(from);
    const auto toLayer = layer(toFolder);
    if (!fromLayer || !toLayer) return "";
    if (*toLayer < *fromLayer) return "";
    return describe(from) + " reaches " + describe(toFolder) + (*toLayer == *fromLayer ? ", its own layer" : ", above it");
  }
};

void checkIncludes(const Tree& tree, const std::string& relative, const std::string& text, std::vector<Violation>& out) {
  static const std::regex kInclude(R"(^\s*#\s*include\s*([<"])([^>"]+)[>"])");
  const std::string from = topFolder(relative);
  std::istringstream in(text);
  int n = 0;
  for (std::string line; std::getline(in, line);) {
    ++n;
    std::smatch m;
    if (!std::regex_search(line, m, kInclude)) continue;
    const std::string path = m[2].str();
    if (m[1].str() == "<") {
      const std::string prefix = path.substr(0, path.find_first_of("/._"));
      const auto* allowed = tree.outside(from);
      const bool anything = allowed && std::find(allowed->begin(), allowed->end(), "*") != allowed->end();
      for (const auto& [header, owner] : tree.rules.system) {
        if (prefix == header && from != owner && !anything) {
          out.push_back({relative, n, "<" + path + "> is for " + owner + "/ only"});
        }
      }
      continue;
    }
    const std::string to = topFolder(path);
    if (to.empty()) continue;
    const std::string why = tree.refusal(from, to, path);
    if (!why.empty()) out.push_back({relative, n, "includes \"" + path + "\": " + why});
  }
}

// Joins each command of a CMake file onto one line, comments dropped, with the line it starts on.
std::vector<std::pair<int, std::string>> cmakeCommands(const std::string& text) {
  std::vector<std::pair<int, std::string>> commands;
  std::istringstream in(text);
  int n = 0, depth = 0, start = 0;
  std::string current;
  for (std::string line; std::getline(in, line);) {
    ++n;
    const auto hash = line.find('#');
    if (hash != std::string::npos) line = line.substr(0, hash);
    for (char ch : line) {
      if (depth == 0 && current.empty() && (ch == ' ' || ch == '\t')) continue;
      if (current.empty()) start = n;
      current += ch;
      if (ch == '(') ++depth;
      if (ch == ')' && --depth == 0) {
        commands.emplace_back(start, trim(current));
        current.clear();
      }
    }
    if (!current.empty()) current += ' ';
  }
  return commands;
}

std::vector<std::string> arguments(const std::string& command) {
  const auto open = command.find('(');
  const auto close = command.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open) return {};
  return words(command.substr(open + 1, close - open - 1));
}

std::string commandName(const std::string& command) {
  std::string name = trim(command.substr(0, command.find('(')));
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return name;
}

}  // namespace

bool parseRules(const std::string& text, Rules& rules, std::string& error) {
  rules = Rules{};
  std::istringstream in(text);
  int n = 0;
  for (std::string line; std::getline(in, line);) {
    ++n;
    const auto hash = line.find('#');
    if (hash != std::string::npos) line = line.substr(0, hash);
    line = trim(line);
    if (line.empty()) continue;
    const std::vector<std::string> w = words(line);
    if (w[0] == "outside") {
      const auto colon = line.find(':');
      if (w.size() < 2 || colon == std::string::npos) {
        error = "line " + std::to_string(n) + ": want \"outside FOLDER: PREFIX ...\"";
        return false;
      }
      rules.outside.emplace_back(trim(line.substr(7, colon - 7)), words(line.substr(colon + 1)));
    } else if (w[0] == "system") {
      if (w.size() != 3) {
        error = "line " + std::to_string(n) + ": want \"system HEADER FOLDER\"";
        return false;
      }
      rules.system.emplace_back(w[1], w[2]);
    } else {
      rules.layers.push_back(w);
    }
  }
  if (rules.layers.empty()) {
    error = "no layers";
    return false;
  }
  return true;
}

std::vector<Violation> check(const fs::path& root, const Rules& rules) {
  Tree tree{rules, {}};
  for (std::size_t i = 0; i < rules.layers.size(); ++i) {
    for (const auto& folder : rules.layers[i]) tree.layerOf[folder] = static_cast<int>(i);
  }

  std::vector<fs::path> sources, cmakes;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(root, ec), end; it != end; it.increment(ec)) {
    const fs::path rel = fs::relative(it->path(), root, ec);
    if (skipped(rel)) {
      if (it->is_directory()) it.disable_recursion_pending();
      continue;
    }
    if (!it->is_regular_file()) continue;
    const std::string ext = it->path().extension().string();
    if (ext == ".h" || ext == ".cpp") sources.push_back(rel);
    if (it->path().filename() == "CMakeLists.txt") cmakes.push_back(rel);
  }

  std::vector<Violation> out;
  for (const fs::path& rel : sources) checkIncludes(tree, rel.generic_string(), readText(root / rel), out);

  // Which folder defines each library target.
  std::map<std::string, std::string> ownerOf;
  std::map<fs::path, std::vector<std::pair<int, std::string>>> commandsOf;
  for (const fs::path& rel : cmakes) {
    commandsOf[rel] = cmakeCommands(readText(root / rel));
    for (const auto& [line, command] : commandsOf[rel]) {
      const std::string name = commandName(command);
      if (name != "add_library" && name != "add_executable") continue;
      const auto args = arguments(command);
      if (!args.empty()) ownerOf[args[0]] = topFolder(rel.generic_string());
    }
  }
  for (const fs::path& rel : cmakes) {
    const std::string relative = rel.generic_string();
    const std::string folder = topFolder(relative);
    for (const auto& [line, command] : commandsOf[rel]) {
      if (commandName(command) != "target_link_libraries") continue;
      const auto args = arguments(command);
      if (args.empty()) continue;
      // The linking target's own folder, which for a target defined elsewhere is that folder.
      const std::string from = ownerOf.count(args[0]) ? ownerOf[args[0]] : folder;
      for (std::size_t i = 1; i < args.size(); ++i) {
        auto it = ownerOf.find(args[i]);
        if (it == ownerOf.end()) continue;
        const std::string why = tree.refusal(from, it->second, it->second + "/");
        if (!why.empty()) out.push_back({relative, line, args[0] + " links " + args[i] + ": " + why});
      }
      if (from != folder) {
        out.push_back({relative, line, "links " + args[0] + ", a target of " + from + "/, from " + folder + "/"});
      }
    }
  }
  return out;
}

}  // namespace pellix::layers
