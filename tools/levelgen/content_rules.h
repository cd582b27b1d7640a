#pragma once
// The content rules of the shipped levels as validator options: the ramp of curve.h, the block
// list, the core vocabulary, the verb and variety rules and a rising difficulty. The generator
// checks what it wrote with them and the tests check the shipped file with them.
#include <algorithm>
#include <iterator>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/utf8.h"
#include "tools/levelgen/curve.h"
#include "tools/levelgen/difficulty.h"
#include "tools/levelgen/persian.h"
#include "tools/levelgen/validator.h"
#include "tools/levelgen/verbs.h"

namespace pellix::levels {

// Words that hold a sentence together rather than mean something of their own: a grid full of
// them reads the same level after level.
inline const std::unordered_set<std::string>& FunctionWords() {
  static const std::unordered_set<std::string> words = {
      "این", "آن", "من", "تو", "او", "ما", "شما", "در", "که", "تا", "با", "به", "از", "را", "هم", "نه", "یا", "اگر",
      "اما", "ولی", "چه", "هر", "بر", "پس", "چون", "همه", "اینها", "آنها", "همین", "همان", "است", "نیست", "هست", "رو",
      "برای", "یک", "دیگر", "چرا", "کی", "کو", "حتی", "بی", "نیز"};
  return words;
}

// The lists of tools/levelgen: the block list (word -> kind), the core vocabulary, the verb forms,
// the spellings of one word, and the words a player types (the subtitle list and the core).
struct ContentLists {
  std::unordered_map<std::string, std::string> blocked;
  std::unordered_set<std::string> core;
  VerbForms verbs;
  std::unordered_map<std::string, std::string> spellings;
  std::unordered_set<std::string> typed;
};

inline Options ContentOptions(const ContentLists& lists, const std::vector<std::string>& wordOrder) {
  Options o;
  for (const Band& b : Bands()) o.ramp.push_back({b.letters, b.first});
  o.minWords = kMinGridWords;
  o.checkVariety = true;
  o.blocked = &lists.blocked;
  o.core = &lists.core;
  o.coreUntil = kCoreUntil;
  o.wordOrder = &wordOrder;
  o.difficultyDip = kDifficultyDip;
  o.seasonLength = static_cast<int>(kSeasonLength);
  o.verbs = &lists.verbs;
  o.verbsFreeUntil = kCoreUntil;
  o.functionWords = &FunctionWords();
  o.shortFrom = kShortFrom;
  o.shareWindow = static_cast<int>(kSeasonLength);
  o.spellings = &lists.spellings;
  o.typedWords = &lists.typed;
  return o;
}

// The rules of the daily set: those of the offline levels but for the climb (a day stands alone, so
// no ramp, no core vocabulary and no rising difficulty); its days are dealt in 25-day seasons.
inline Options DailyOptions(const ContentLists& lists) {
  Options o;
  o.expectedLevels = kDailyLevels;
  o.minLetters = o.maxLetters = kDailyLetters;
  o.ramp = {{kDailyLetters, 1}};
  o.minWords = kDailyWordsFrom;
  o.checkVariety = true;
  o.blocked = &lists.blocked;
  o.seasonLength = static_cast<int>(kSeasonLength);
  o.verbs = &lists.verbs;
  o.functionWords = &FunctionWords();
  o.shortFrom = 1;
  o.shareWindow = static_cast<int>(kSeasonLength);
  o.spellings = &lists.spellings;
  o.typedWords = &lists.typed;
  return o;
}

// What keeps the daily set apart from the offline levels and gentle: no day on the wheel of an
// offline level, and every day scored inside the daily band.
inline std::vector<Problem> DailyApart(const std::vector<LevelRecord>& days, const std::vector<LevelRecord>& offline,
                                       const std::vector<std::string>& wordOrder) {
  std::vector<Problem> out;
  std::unordered_set<std::string> wheels;
  auto key = [](const LevelRecord& r) {
    DecodedLevel d;
    std::string why;
    if (!DecodeLevel(r, d, why)) return std::string();
    std::u16string w = px::utf8::toU16(d.wheel);
    std::sort(w.begin(), w.end());
    return px::utf8::fromU16(w);
  };
  for (const auto& r : offline) wheels.insert(key(r));
  const WordPositions positions = PositionsOf(wordOrder);
  for (const auto& r : days) {
    if (wheels.count(key(r))) out.push_back({r.level_id, Rule::SameLevel, "the wheel of an offline level"});
    DecodedLevel d;
    std::string why;
    if (!DecodeLevel(r, d, why)) continue;  // the validator reports it
    const double score = GridDifficulty(d.grids.answer, d.hardnes, positions);
    if (score < kDailyEasiest || score > kDailyHardest) {
      out.push_back({r.level_id, Rule::Difficulty, "difficulty " + std::to_string(score) + " outside the daily band"});
    }
  }
  return out;
}

// A line of spellings.txt is one word: its first spelling stands for the others.
inline bool LoadSpellings(const std::string& path, std::unordered_map<std::string, std::string>& out, std::string& error) {
  std::vector<std::pair<std::string, std::string>> lines;
  if (!LoadWordFile(path, lines, error)) return false;
  for (const auto& [first, rest] : lines) {
    out.emplace(first, first);
    for (const auto& other : px::utf8::split(rest, " ")) {
      if (!other.empty()) out.emplace(other, first);
    }
  }
  return true;
}

inline bool LoadContentLists(const std::string& dir, ContentLists& out, std::string& error) {
  std::vector<std::pair<std::string, std::string>> blocked, core, subtitles;
  if (!LoadWordFile(dir + "/blocked.txt", blocked, error) || !LoadWordFile(dir + "/core.txt", core, error) ||
      !LoadSpellings(dir + "/spellings.txt", out.spellings, error) || !LoadWordFile(dir + "/frequency-fa.txt", subtitles, error) ||
      !LoadVerbForms(dir + "/verbs.txt", out.verbs, error)) {
    return false;
  }
  out.blocked.insert(blocked.begin(), blocked.end());
  for (const auto& entry : core) {
    out.core.insert(entry.first);
    out.typed.insert(entry.first);
  }
  for (const auto& entry : subtitles) {
    if (const auto w = NormaliseWord(px::utf8::toU16(entry.first))) out.typed.insert(px::utf8::fromU16(*w));
  }
  return true;
}

}  // namespace pellix::levels
