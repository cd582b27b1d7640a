#pragma once
// Reading the game driver's dumps, and the trace commands that spell a level's grid words.
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace pellix::testing {

// One dump line as JSON; null when it is not JSON.
nlohmann::json parseDump(const std::string& line);

// A top-level field of an object dump, when it is there with that type.
std::optional<int> intField(const nlohmann::json& dump, const std::string& key);
std::optional<std::string> textField(const nlohmann::json& dump, const std::string& key);

// "trace I J K": for each letter of `word` the first wheel button not yet used that carries it;
// nullopt when the wheel cannot spell the word.
std::optional<std::string> traceCommand(const std::string& word, const std::vector<std::string>& buttons);

struct WordTrace {
  std::string word;
  std::vector<std::pair<int, int>> cells;   // (row, col)
  std::string command;                     // "trace ..."
};

struct LevelPlan {
  std::vector<WordTrace> words;   // every grid word place, in the game's order
  int letterCells = 0;
  // The first place of each word only.
  std::vector<WordTrace> distinct() const;
};

// The grid words of a "dump level" record ("rowcol", "tbl"), in the game's order.
std::optional<std::vector<std::string>> gridWords(const nlohmann::json& level);

// Every grid word of a "dump level" record traced on its wheel: button k carries letter k of the
// decoded "characters". nullopt when the record does not decode or a word cannot be spelled.
std::optional<LevelPlan> planLevel(const nlohmann::json& level);

}  // namespace pellix::testing
