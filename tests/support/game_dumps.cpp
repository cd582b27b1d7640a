#include "tests/support/game_dumps.h"

#include <set>

#include "platform/utf8.h"
#include "puzzle/level_codec.h"

namespace pellix::testing {

namespace {

std::optional<LevelGrids> decodeGrids(const nlohmann::json& level) {
  const auto rowcol = textField(level, "rowcol"), tbl = textField(level, "tbl");
  if (!rowcol || !tbl) return std::nullopt;
  const auto rows = SeperateRowCol(*rowcol, "Row"), cols = SeperateRowCol(*rowcol, "Col");
  if (!rows || !cols) return std::nullopt;
  LevelGrids g = MakeGrids(*rows, *cols);
  if (!FillArray(g, *tbl)) return std::nullopt;
  return g;
}

}  // namespace

nlohmann::json parseDump(const std::string& line) {
  auto j = nlohmann::json::parse(line, nullptr, false);
  return j.is_discarded() ? nlohmann::json() : j;
}

std::optional<int> intField(const nlohmann::json& dump, const std::string& key) {
  if (!dump.is_object()) return std::nullopt;
  const auto it = dump.find(key);
  if (it == dump.end() || !it->is_number_integer()) return std::nullopt;
  return it->get<int>();
}

std::optional<std::string> textField(const nlohmann::json& dump, const std::string& key) {
  if (!dump.is_object()) return std::nullopt;
  const auto it = dump.find(key);
  if (it == dump.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::optional<std::string> traceCommand(const std::string& word, const std::vector<std::string>& buttons) {
  std::vector<bool> used(buttons.size(), false);
  std::string cmd = "trace";
  for (const char16_t unit : px::utf8::toU16(word)) {
    const std::string letter = px::utf8::fromU16(std::u16string(1, unit));
    std::size_t k = 0;
    while (k < buttons.size() && (used[k] || buttons[k] != letter)) ++k;
    if (k == buttons.size()) return std::nullopt;
    used[k] = true;
    cmd += " " + std::to_string(k);
  }
  return cmd;
}

std::vector<WordTrace> LevelPlan::distinct() const {
  std::set<std::string> seen;
  std::vector<WordTrace> out;
  for (const WordTrace& w : words) {
    if (seen.insert(w.word).second) out.push_back(w);
  }
  return out;
}

std::optional<std::vector<std::string>> gridWords(const nlohmann::json& level) {
  const auto g = decodeGrids(level);
  if (!g) return std::nullopt;
  std::vector<std::string> words;
  for (const WordPlace& place : GridWordPlaces(g->answer)) words.push_back(place.word);
  return words;
}

std::optional<LevelPlan> planLevel(const nlohmann::json& level) {
  const auto g = decodeGrids(level);
  const auto characters = textField(level, "characters");
  if (!g || !characters) return std::nullopt;
  LevelPlan plan;
  for (const auto& row : g->answer)
    for (const auto& cell : row) plan.letterCells += !cell.empty();
  std::vector<std::string> buttons;
  for (const char16_t unit : px::utf8::toU16(GetRealCharacters(*characters)))
    buttons.push_back(px::utf8::fromU16(std::u16string(1, unit)));
  for (const WordPlace& place : GridWordPlaces(g->answer)) {
    auto cmd = traceCommand(place.word, buttons);
    if (!cmd) return std::nullopt;
    plan.words.push_back(WordTrace{place.word, place.cells, *cmd});
  }
  return plan;
}

}  // namespace pellix::testing
