// For the browser tests: reads one "dump level" line on standard input and prints, as one JSON
// line, how to spell each distinct grid word on the wheel:
//   {"letterCells": N, "words": [{"word": "...", "letters": [i, j, ...]}, ...]}
// Exit code 1 when the record does not decode or a word cannot be spelled.
#include <iostream>
#include <sstream>
#include <string>

#include "tests/support/game_dumps.h"

int main() {
  std::string line;
  std::getline(std::cin, line);
  const auto plan = pellix::testing::planLevel(pellix::testing::parseDump(line));
  if (!plan) {
    std::cerr << "level cannot be planned: " << line << "\n";
    return 1;
  }
  nlohmann::json out = {{"letterCells", plan->letterCells}, {"words", nlohmann::json::array()}};
  for (const auto& w : plan->distinct()) {
    std::istringstream cmd(w.command);
    std::string verb;
    cmd >> verb;
    nlohmann::json letters = nlohmann::json::array();
    for (int i; cmd >> i;) letters.push_back(i);
    out["words"].push_back({{"word", w.word}, {"letters", letters}});
  }
  std::cout << out.dump() << "\n";
  return 0;
}
