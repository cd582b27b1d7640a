#pragma once
// Checks shipped level content with the game's own decoding: every level must be playable to the
// end without hints, use only common valid words, and keep the wheel, grid and bonus rules.
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "puzzle/level_codec.h"
#include "tools/levelgen/verbs.h"

namespace pellix::levels {

struct LevelRecord {
  int level_id = 0;
  std::string rowcol, tbl, characters, otherwords, otherwords_finded, hardnes;
};

enum class Rule {
  Numbering,      // ids are exactly 1..N
  Encoding,       // a field does not decode, or is not in its canonical form
  GridSize,       // outside 1..9, or an outer row or column without any cell
  Wheel,          // letter count is not hardnes, not a layout (3..8), a letter outside the alphabet
  WheelGrowth,    // letter count falls from one level to the next, or level 1 is not 3 letters
  StrayRun,       // a vertical run of two or more letters that does not start in row 0
  GridWord,       // a grid word is not in the word list (common and valid, 2..8 letters)
  NotTraceable,   // a grid word needs letters the wheel does not have
  RepeatedWord,   // a word appears twice in one grid
  Unrevealed,     // a letter cell that no traced grid word reveals
  ShadowedPiece,  // a row piece whose text stands again further along its row
  Bonus,          // a bonus word is not a traceable dictionary word, is a grid word, or repeats
  BonusCap,       // too many bonus words
  FoundNotEmpty,  // otherwords_finded is not empty
  SameLevel,      // two levels with the same wheel letters and the same grid words
  Ramp,           // wheel size outside the ramp for the level, or too few grid words
  Variety,        // the same number of grid words and the same grid size as the level before
  Blocked,        // a grid word on the block list, or an offensive bonus word
  NotCore,        // an early level's grid word outside the core vocabulary
  Difficulty,     // a level much easier than the hardest before it in its season, or a season easier than the last
  Verb,           // a verb drill: a negative or subjunctive form with a person ending where none or one may stand, or three forms of one verb
  Repetition,     // two two-letter words, a function word twice in a season, or three grid words shared with a recent level
  Spelling,       // two spellings of one word in one grid
};
const char* RuleName(Rule rule);

struct Problem {
  int level = 0;  // 0 for problems of the whole file
  Rule rule;
  std::string detail;
};

// From level `first` on the wheel has `letters` letters (steps in level order).
struct RampStep {
  int letters, first;
};

struct Options {
  int expectedLevels = 5000;
  std::size_t maxBonus = 40;
  int minLetters = 3;
  int maxLetters = 8;
  int maxWordLetters = 8;
  // Whole-dictionary check of bonus words and of the word list; skipped when null.
  const std::unordered_set<std::string>* dictionary = nullptr;
  // The content rules below are each skipped while unset.
  std::vector<RampStep> ramp;
  int minWords = 0;
  bool checkVariety = false;
  const std::unordered_map<std::string, std::string>* blocked = nullptr;  // word -> kind
  const std::unordered_set<std::string>* core = nullptr;
  int coreUntil = 0;
  // The word table in its order (most common first): difficulty must rise within and across seasons.
  // Within a season a level may fall short of the hardest before it by at most difficultyDip.
  const std::vector<std::string>* wordOrder = nullptr;
  double difficultyDip = 0;
  int seasonLength = 25;
  // Verb drills: no negative or subjunctive form with a person ending up to verbsFreeUntil, at most
  // maxPersonalForms after it, and at most maxFormsOfVerb forms of one verb in any grid.
  const VerbForms* verbs = nullptr;
  int verbsFreeUntil = 0;
  int maxPersonalForms = 1;
  int maxFormsOfVerb = 2;
  // From shortFrom on: at most maxTwoLetterWords two-letter grid words per level, and each function
  // word at most once per season.
  const std::unordered_set<std::string>* functionWords = nullptr;
  int shortFrom = 0;  // 0: off
  int maxTwoLetterWords = 1;
  // No level shares more than maxShared grid words with any of the shareWindow levels before it.
  int shareWindow = 0;
  int maxShared = 2;
  // Word -> the spelling that stands for all of its spellings.
  const std::unordered_map<std::string, std::string>* spellings = nullptr;
  // Bonus words must be words a player types: in this set or a plural (-ها) of one of its words.
  const std::unordered_set<std::string>* typedWords = nullptr;
};

// The block list's kinds that also keep a word out of the bonus lists.
inline constexpr const char* kOffensive = "offensive";
inline bool KeptFromBonus(const std::string& kind) {
  return kind == kOffensive || kind == "adult" || kind == "death" || kind == "joined" || kind == "fragment";
}
// A bonus word a player would type: a listed word, or its plural.
inline bool IsTypedWord(const std::string& word, const std::unordered_set<std::string>& typed) {
  static const std::string kPlural = "ها";
  return typed.count(word) > 0 || (word.size() > kPlural.size() + 2 && word.compare(word.size() - kPlural.size(), kPlural.size(), kPlural) == 0 &&
                                   typed.count(word.substr(0, word.size() - kPlural.size())) > 0);
}

// A decoded level, as the game screen builds it.
struct DecodedLevel {
  LevelGrids grids;
  std::string wheel;
  int hardnes = 0;
  std::vector<std::string> bonus;
};

// Decodes in the game's order; false with a reason when the game could not start the level.
bool DecodeLevel(const LevelRecord& record, DecodedLevel& out, std::string& why);

// Cells that tracing `word` reveals on a fresh board, as the game's word check reveals them (the
// one scanner of word places, GridWordPlaces): the first matching column word shows every letter
// of its column; otherwise the first matching row piece shows its own cells.
std::vector<std::pair<int, int>> CellsRevealedBy(const StrGrid& answer, const std::string& word);

// Canonical grid text of a decoded grid: "1" after every row but the last, "2" at the end.
std::string EncodeGrid(const StrGrid& answer);

std::vector<Problem> ValidateLevels(const std::vector<LevelRecord>& levels,
                                    const std::unordered_set<std::string>& wordList, const Options& options);

// Reads rt_levels (every column as text) and rt_words. False with a message on any database error.
bool LoadLevelDatabase(const std::string& path, std::vector<LevelRecord>& levels, std::vector<std::string>& words,
                       std::string& error);

// Reads one level table, "rt_levels" or "rt_daily" (every column as text).
bool LoadLevelTable(const std::string& path, const std::string& table, std::vector<LevelRecord>& levels, std::string& error);

// A word list file: the first word of every line that is not empty and does not start with "#"
// (the block list's second word is its kind). False with a message when the file cannot be read.
bool LoadWordFile(const std::string& path, std::vector<std::pair<std::string, std::string>>& entries,
                  std::string& error);

// Normalised words of up to maxLetters letters of a hunspell .dic file (flags after "/" dropped);
// empty when the file cannot be read.
std::unordered_set<std::string> LoadDictionary(const std::string& path, std::size_t maxLetters = 8);

}  // namespace pellix::levels
