// pellix_layers ROOT [LAYERS_FILE]: fails, listing each place, when a folder of the tree
// includes or links a folder of its own layer or above.
#include <fstream>
#include <iostream>
#include <sstream>

#include "tools/layers/layers.h"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::cerr << "usage: pellix_layers ROOT [LAYERS_FILE]\n";
    return 2;
  }
  const std::filesystem::path root = argv[1];
  const std::filesystem::path list = argc == 3 ? std::filesystem::path(argv[2]) : root / "tools/layers/layers.txt";
  std::ifstream in(list);
  if (!in) {
    std::cerr << "cannot read " << list << "\n";
    return 2;
  }
  std::ostringstream text;
  text << in.rdbuf();
  pellix::layers::Rules rules;
  std::string error;
  if (!pellix::layers::parseRules(text.str(), rules, error)) {
    std::cerr << list.string() << ": " << error << "\n";
    return 2;
  }
  const auto violations = pellix::layers::check(root, rules);
  for (const auto& v : violations) std::cout << v.file << ":" << v.line << ": " << v.what << "\n";
  if (!violations.empty()) {
    std::cout << violations.size() << " place(s) reach their own layer or above\n";
    return 1;
  }
  std::cout << "layers ok\n";
  return 0;
}
