#include "tools/levelgen/validator.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <map>
#include <set>

#include "platform/utf8.h"
#include "tools/levelgen/difficulty.h"
#include "tools/levelgen/persian.h"
#include "tools/levelgen/verbs.h"

namespace pellix::levels {
namespace {

std::string ColumnText(sqlite3_stmt* st, int col) {
  const unsigned char* text = sqlite3_column_text(st, col);
  return text ? std::string(reinterpret_cast<const char*>(text)) : std::string();
}

bool AllLetters(const std::string& word) {
  const std::u16string u = px::utf8::toU16(word);
  return !u.empty() && std::all_of(u.begin(), u.end(), [](char16_t c) { return LetterIndex(c) >= 0; });
}

int Units(const std::string& s) { return static_cast<int>(px::utf8::units(s)); }

// The word check's reveal on a fresh board: the first place that holds the word, in the order
// the game's word check tries them (columns, then row pieces).
std::vector<std::pair<int, int>> RevealedAt(const std::vector<WordPlace>& places, const std::string& word) {
  for (const auto& p : places) {
    if (p.word == word) return p.reveal;
  }
  return {};
}

class Checker {
 public:
  Checker(const std::unordered_set<std::string>& wordList, const Options& options)
      : wordList_(wordList), options_(options) {}

  void CheckWordList() {
    for (const auto& word : wordList_) {
      const int n = Units(word);
      if (!AllLetters(word) || n < 2 || n > options_.maxWordLetters ||
          (options_.dictionary && !options_.dictionary->count(word))) {
        Add(0, Rule::GridWord, "word list entry \"" + word + "\" is not a valid word of 2 to 8 letters");
      }
    }
  }

  void CheckNumbering(const std::vector<LevelRecord>& levels) {
    std::set<int> ids;
    for (const auto& l : levels) {
      if (!ids.insert(l.level_id).second) Add(l.level_id, Rule::Numbering, "level id appears twice");
    }
    const bool exact = static_cast<int>(ids.size()) == options_.expectedLevels && !ids.empty() &&
                       *ids.begin() == 1 && *ids.rbegin() == options_.expectedLevels;
    if (!exact || ids.size() != levels.size()) {
      Add(0, Rule::Numbering,
          "expected levels 1.." + std::to_string(options_.expectedLevels) + ", found " + std::to_string(levels.size()));
    }
  }

  void CheckLevel(const LevelRecord& rec) {
    const int id = rec.level_id;
    DecodedLevel level;
    std::string why;
    if (!DecodeLevel(rec, level, why)) {
      Add(id, Rule::Encoding, why);
      return;
    }
    CheckEncodingForm(rec, level);
    const StrGrid& answer = level.grids.answer;
    CheckGridShape(id, level.grids);

    // Wheel.
    const std::u16string wheel16 = px::utf8::toU16(level.wheel);
    const auto wheel = MakeBag(wheel16);
    if (!wheel) Add(id, Rule::Wheel, "wheel letter outside the alphabet");
    if (static_cast<int>(wheel16.size()) != level.hardnes) {
      Add(id, Rule::Wheel, "hardnes " + std::to_string(level.hardnes) + " but " + std::to_string(wheel16.size()) +
                               " wheel letters");
    }
    if (level.hardnes < options_.minLetters || level.hardnes > options_.maxLetters) {
      Add(id, Rule::Wheel, "no wheel layout for " + std::to_string(level.hardnes) + " letters");
    }
    if (prevLetters_ > 0 && level.hardnes < prevLetters_) {
      Add(id, Rule::WheelGrowth, "fewer letters than the level before");
    }
    if (id == 1 && level.hardnes != options_.minLetters) Add(id, Rule::WheelGrowth, "level 1 must start small");
    prevLetters_ = level.hardnes;
    CheckRamp(id, level.hardnes);

    CheckStrayRuns(id, answer);

    // Grid words.
    const auto places = GridWordPlaces(answer);
    std::set<std::string> gridWords;
    for (const auto& p : places) {
      if (!gridWords.insert(p.word).second) Add(id, Rule::RepeatedWord, "\"" + p.word + "\" appears twice");
      if (!wordList_.count(p.word)) Add(id, Rule::GridWord, "\"" + p.word + "\" is not in the word list");
      const auto bag = MakeBag(px::utf8::toU16(p.word));
      if (!bag || !wheel || !Fits(*bag, *wheel)) Add(id, Rule::NotTraceable, "\"" + p.word + "\" is not on the wheel");
    }

    CheckContent(id, level, gridWords);

    // A piece's text found again further along its row: a word check that looks the piece up in
    // the row string from its end would show the other copy's cells. The levels stay clear of it.
    for (const auto& p : places) {
      if (p.column) continue;
      const int r = p.cells.front().first;
      std::u16string rowString;
      for (int c = static_cast<int>(answer[static_cast<std::size_t>(r)].size()) - 1; c >= 0; --c) {
        const std::string& cell = answer[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)];
        rowString += cell.empty() ? std::u16string(u"|") : px::utf8::toU16(cell);
      }
      const std::u16string piece = px::utf8::toU16(p.word);
      const auto cols = static_cast<int>(answer[static_cast<std::size_t>(r)].size());
      const auto own = static_cast<std::size_t>(cols - 1 - p.cells.front().second);
      if (rowString.rfind(piece) != own) {
        Add(id, Rule::ShadowedPiece, "\"" + p.word + "\" stands again further along row " + std::to_string(r));
      }
    }

    // Playable to the end: tracing every grid word reveals every letter cell.
    std::vector<std::vector<bool>> shown(answer.size());
    for (std::size_t r = 0; r < answer.size(); ++r) shown[r].assign(answer[r].size(), false);
    for (const auto& w : gridWords) {
      for (const auto& [r, c] : RevealedAt(places, w)) {
        shown[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)] = true;
      }
    }
    for (std::size_t r = 0; r < answer.size(); ++r) {
      for (std::size_t c = 0; c < answer[r].size(); ++c) {
        if (!answer[r][c].empty() && !shown[r][c]) {
          Add(id, Rule::Unrevealed, "cell (" + std::to_string(r) + "," + std::to_string(c) + ") is never revealed");
        }
      }
    }

    // Bonus words.
    if (level.bonus.size() > options_.maxBonus) {
      Add(id, Rule::BonusCap, std::to_string(level.bonus.size()) + " bonus words");
    }
    std::set<std::string> seenBonus;
    for (const auto& b : level.bonus) {
      const auto bag = MakeBag(px::utf8::toU16(b));
      std::string fault;
      if (!bag || bag->size < 2) fault = "is not a word of two or more letters";
      else if (!wheel || !Fits(*bag, *wheel)) fault = "is not on the wheel";
      else if (gridWords.count(b)) fault = "is a grid word";
      else if (!seenBonus.insert(b).second) fault = "appears twice";
      else if (options_.dictionary && !options_.dictionary->count(b)) fault = "is not in the dictionary";
      else if (const std::string kind = BonusBlockKind(b); !kind.empty()) {
        Add(id, Rule::Blocked, "bonus \"" + b + "\" is blocked (" + kind + ")");
        continue;
      } else if (options_.typedWords && !IsTypedWord(b, *options_.typedWords) && !IsTypedWord(b, wordList_)) fault = "is not a word a player would type";
      if (!fault.empty()) Add(id, Rule::Bonus, "bonus \"" + b + "\" " + fault);
    }
    if (!rec.otherwords_finded.empty()) Add(id, Rule::FoundNotEmpty, "otherwords_finded is not empty");

    // Distinct levels.
    std::u16string sortedWheel = wheel16;
    std::sort(sortedWheel.begin(), sortedWheel.end());
    std::string key = px::utf8::fromU16(sortedWheel);
    for (const auto& w : gridWords) key += "|" + w;
    const auto [it, fresh] = seenLevels_.emplace(key, id);
    if (!fresh) Add(id, Rule::SameLevel, "same wheel and grid words as level " + std::to_string(it->second));
  }

  // Season by season, once every level is in.
  void CheckDifficulty() {
    const int season = std::max(1, options_.seasonLength);
    double lastMean = 0;
    std::size_t i = 0;
    while (i < scores_.size()) {
      const int s = (scores_[i].first - 1) / season;
      double sum = 0, hardest = -1e18;
      std::size_t n = 0;
      for (; i < scores_.size() && (scores_[i].first - 1) / season == s; ++i, ++n) {
        const double v = scores_[i].second;
        if (v < hardest - options_.difficultyDip - 1e-9) {
          Add(scores_[i].first, Rule::Difficulty, "difficulty " + Fixed(v) + " after " + Fixed(hardest) + " in its season");
        }
        hardest = std::max(hardest, v);
        sum += v;
      }
      const double mean = sum / static_cast<double>(n);
      if (s > 0 && mean < lastMean - 1e-9) {
        Add(s * season + 1, Rule::Difficulty,
            "season " + std::to_string(s + 1) + " averages " + Fixed(mean) + " after " + Fixed(lastMean));
      }
      lastMean = mean;
    }
  }

  std::vector<Problem> Take() { return std::move(problems_); }

 private:
  static std::string Fixed(double v) {
    std::string s = std::to_string(v);
    return s.substr(0, s.find('.') + 3);
  }

  // The kind that keeps a bonus word out, or "".
  std::string BonusBlockKind(const std::string& word) const {
    if (options_.verbs && IsJoinedVerb(word, *options_.verbs)) return "joined";
    if (!options_.blocked) return "";
    const auto it = options_.blocked->find(word);
    return it != options_.blocked->end() && KeptFromBonus(it->second) ? it->second : "";
  }

  void CheckVerbs(int id, const std::set<std::string>& gridWords) {
    std::map<std::string, int> forms;
    int personal = 0;
    for (const auto& w : gridWords) {
      const auto it = options_.verbs->find(w);
      if (it == options_.verbs->end()) continue;
      ++forms[it->second.verb];
      if (it->second.personal) ++personal;
    }
    const int allowed = id <= options_.verbsFreeUntil ? 0 : options_.maxPersonalForms;
    if (personal > allowed) {
      Add(id, Rule::Verb, std::to_string(personal) + " negative or subjunctive forms with a person ending");
    }
    for (const auto& [verb, n] : forms) {
      if (n > options_.maxFormsOfVerb) Add(id, Rule::Verb, std::to_string(n) + " forms of " + verb);
    }
  }

  void CheckRepetition(int id, const std::set<std::string>& gridWords) {
    if (options_.shortFrom > 0 && id >= options_.shortFrom) {
      const auto twoLetters = std::count_if(gridWords.begin(), gridWords.end(), [](const std::string& w) { return Units(w) == 2; });
      if (twoLetters > options_.maxTwoLetterWords) Add(id, Rule::Repetition, std::to_string(twoLetters) + " two-letter grid words");
      const int season = (id - 1) / std::max(1, options_.seasonLength);
      if (season != functionSeason_) {
        functionSeason_ = season;
        functionSeen_.clear();
      }
      if (options_.functionWords) {
        for (const auto& w : gridWords) {
          if (!options_.functionWords->count(w)) continue;
          if (const auto [it, fresh] = functionSeen_.emplace(w, id); !fresh) {
            Add(id, Rule::Repetition, "function word \"" + w + "\" again in its season (level " + std::to_string(it->second) + ")");
          }
        }
      }
    }
    if (options_.shareWindow > 0) {
      for (const auto& [before, words] : recent_) {
        const auto shared = std::count_if(gridWords.begin(), gridWords.end(), [&](const std::string& w) { return words.count(w) > 0; });
        if (shared > options_.maxShared) {
          Add(id, Rule::Repetition, std::to_string(shared) + " grid words shared with level " + std::to_string(before));
        }
      }
      recent_.emplace_back(id, gridWords);
      if (static_cast<int>(recent_.size()) > options_.shareWindow) recent_.erase(recent_.begin());
    }
  }

  void CheckSpellings(int id, const std::set<std::string>& gridWords) {
    std::map<std::string, std::string> seen;
    for (const auto& w : gridWords) {
      const auto it = options_.spellings->find(w);
      if (it == options_.spellings->end()) continue;
      if (const auto [at, fresh] = seen.emplace(it->second, w); !fresh) {
        Add(id, Rule::Spelling, "\"" + at->second + "\" and \"" + w + "\" are one word");
      }
    }
  }

  void CheckRamp(int id, int letters) {
    const RampStep* step = nullptr;
    for (const auto& s : options_.ramp) {
      if (s.first <= id) step = &s;
    }
    if (step && step->letters != letters) {
      Add(id, Rule::Ramp, std::to_string(letters) + " wheel letters where the ramp has " + std::to_string(step->letters));
    }
  }

  void CheckContent(int id, const DecodedLevel& level, const std::set<std::string>& gridWords) {
    const auto& g = level.grids;
    if (static_cast<int>(gridWords.size()) < options_.minWords) {
      Add(id, Rule::Ramp, "only " + std::to_string(gridWords.size()) + " grid words");
    }
    if (options_.checkVariety && prevShape_[0] == static_cast<int>(gridWords.size()) && prevShape_[1] == g.rows &&
        prevShape_[2] == g.cols) {
      Add(id, Rule::Variety, "same word count and grid size as the level before");
    }
    prevShape_ = {static_cast<int>(gridWords.size()), g.rows, g.cols};
    if (options_.verbs) CheckVerbs(id, gridWords);
    CheckRepetition(id, gridWords);
    if (options_.spellings) CheckSpellings(id, gridWords);
    for (const auto& w : gridWords) {
      if (options_.blocked) {
        if (const auto it = options_.blocked->find(w); it != options_.blocked->end()) {
          Add(id, Rule::Blocked, "\"" + w + "\" is blocked (" + it->second + ")");
        }
      }
      if (options_.core && id <= options_.coreUntil && !options_.core->count(w)) {
        Add(id, Rule::NotCore, "\"" + w + "\" is not in the core vocabulary");
      }
    }
    if (options_.wordOrder) {
      if (positions_.empty()) positions_ = PositionsOf(*options_.wordOrder);
      scores_.emplace_back(id, GridDifficulty(g.answer, level.hardnes, positions_));
    }
  }

  void Add(int level, Rule rule, std::string detail) { problems_.push_back({level, rule, std::move(detail)}); }

  // The letter decoder cuts only texts of five units or more, always dropping three of them.
  void CheckEncodingForm(const LevelRecord& rec, const DecodedLevel& level) {
    const int id = rec.level_id;
    if (Units(rec.rowcol) != 2) Add(id, Rule::Encoding, "rowcol is not two digits");
    if (EncodeGrid(level.grids.answer) != rec.tbl) Add(id, Rule::Encoding, "tbl is not in canonical form");
    if (Units(rec.characters) < 5) Add(id, Rule::Encoding, "characters is not letter-encoded");
    if (!rec.otherwords.empty()) {
      for (const auto& piece : px::utf8::split(rec.otherwords, ",")) {
        if (Units(piece) < 5) Add(id, Rule::Encoding, "bonus piece \"" + piece + "\" is not letter-encoded");
      }
    }
  }

  // rowcol is the grid's bounding box: its outer rows and columns each hold a cell.
  void CheckGridShape(int id, const LevelGrids& g) {
    if (g.rows < 1 || g.rows > 9 || g.cols < 1 || g.cols > 9) {
      Add(id, Rule::GridSize, "grid " + std::to_string(g.rows) + "x" + std::to_string(g.cols));
      return;
    }
    auto rowHasCell = [&](int r) {
      const auto& row = g.answer[static_cast<std::size_t>(r)];
      return std::any_of(row.begin(), row.end(), [](const std::string& s) { return !s.empty(); });
    };
    auto colHasCell = [&](int c) {
      return std::any_of(g.answer.begin(), g.answer.end(),
                         [&](const auto& row) { return !row[static_cast<std::size_t>(c)].empty(); });
    };
    for (const int r : {0, g.rows - 1}) {
      if (!rowHasCell(r)) Add(id, Rule::GridSize, "row " + std::to_string(r) + " has no cell");
    }
    for (const int c : {0, g.cols - 1}) {
      if (!colHasCell(c)) Add(id, Rule::GridSize, "column " + std::to_string(c) + " has no cell");
    }
  }

  void CheckStrayRuns(int id, const StrGrid& answer) {
    const std::size_t cols = answer.empty() ? 0 : answer[0].size();
    for (std::size_t c = 0; c < cols; ++c) {
      for (std::size_t r = 1; r + 1 < answer.size(); ++r) {
        if (answer[r - 1][c].empty() && !answer[r][c].empty() && !answer[r + 1][c].empty()) {
          Add(id, Rule::StrayRun, "vertical run starts in row " + std::to_string(r) + ", column " + std::to_string(c));
        }
      }
    }
  }

  const std::unordered_set<std::string>& wordList_;
  const Options& options_;
  std::vector<Problem> problems_;
  std::map<std::string, int> seenLevels_;
  int prevLetters_ = 0;
  std::array<int, 3> prevShape_{-1, -1, -1};
  WordPositions positions_;
  std::vector<std::pair<int, double>> scores_;  // level, difficulty, in level order
  int functionSeason_ = -1;
  std::map<std::string, int> functionSeen_;                  // function word -> level, this season
  std::vector<std::pair<int, std::set<std::string>>> recent_;  // the levels before, with their grid words
};

}  // namespace

const char* RuleName(Rule rule) {
  switch (rule) {
    case Rule::Numbering: return "numbering";
    case Rule::Encoding: return "encoding";
    case Rule::GridSize: return "grid size";
    case Rule::Wheel: return "wheel";
    case Rule::WheelGrowth: return "wheel growth";
    case Rule::StrayRun: return "stray vertical run";
    case Rule::GridWord: return "grid word";
    case Rule::NotTraceable: return "not traceable";
    case Rule::RepeatedWord: return "repeated word";
    case Rule::Unrevealed: return "unrevealed cell";
    case Rule::ShadowedPiece: return "shadowed piece";
    case Rule::Bonus: return "bonus word";
    case Rule::BonusCap: return "bonus cap";
    case Rule::FoundNotEmpty: return "found list";
    case Rule::SameLevel: return "same level";
    case Rule::Ramp: return "ramp";
    case Rule::Variety: return "variety";
    case Rule::Blocked: return "blocked word";
    case Rule::NotCore: return "not core";
    case Rule::Difficulty: return "difficulty";
    case Rule::Verb: return "verb drill";
    case Rule::Repetition: return "repetition";
    case Rule::Spelling: return "spelling";
  }
  return "?";
}

bool DecodeLevel(const LevelRecord& record, DecodedLevel& out, std::string& why) {
  const auto rows = SeperateRowCol(record.rowcol, "Row");
  const auto cols = SeperateRowCol(record.rowcol, "Col");
  if (!rows || !cols) {
    why = "rowcol \"" + record.rowcol + "\" does not decode";
    return false;
  }
  out.grids = MakeGrids(*rows, *cols);
  if (!FillArray(out.grids, record.tbl)) {
    why = "tbl addresses a cell outside the " + record.rowcol + " grid";
    return false;
  }
  std::vector<std::string> found;
  GetOtherWords(record.otherwords, record.otherwords_finded, out.bonus, found);
  out.wheel = GetRealCharacters(record.characters);
  const auto hardnes = ParseInt(record.hardnes);
  if (!hardnes) {
    why = "hardnes \"" + record.hardnes + "\" is not an integer";
    return false;
  }
  out.hardnes = *hardnes;
  return true;
}

std::vector<std::pair<int, int>> CellsRevealedBy(const StrGrid& answer, const std::string& word) {
  return RevealedAt(GridWordPlaces(answer), word);
}

std::string EncodeGrid(const StrGrid& answer) {
  std::string out;
  for (std::size_t r = 0; r < answer.size(); ++r) {
    if (r > 0) out += '1';
    for (const auto& cell : answer[r]) out += cell.empty() ? std::string("0") : cell;
  }
  out += '2';
  return out;
}

std::vector<Problem> ValidateLevels(const std::vector<LevelRecord>& levels,
                                    const std::unordered_set<std::string>& wordList, const Options& options) {
  Checker checker(wordList, options);
  checker.CheckWordList();
  checker.CheckNumbering(levels);
  std::vector<const LevelRecord*> ordered;
  for (const auto& l : levels) ordered.push_back(&l);
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](const LevelRecord* a, const LevelRecord* b) { return a->level_id < b->level_id; });
  for (const LevelRecord* l : ordered) checker.CheckLevel(*l);
  if (options.wordOrder) checker.CheckDifficulty();
  return checker.Take();
}

namespace {

// Runs a query and hands each row to onRow; false with the message in `error` on any failure.
auto Querier(sqlite3* db, std::string& error) {
  return [db, &error](const std::string& sql, auto&& onRow) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
      error = sql + ": " + sqlite3_errmsg(db);
      return false;
    }
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) onRow(st);
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE) {
      error = sql + ": " + sqlite3_errmsg(db);
      return false;
    }
    return true;
  };
}

template <typename Query>
bool QueryLevels(Query&& query, const std::string& table, std::vector<LevelRecord>& levels) {
  return query("select level_id, rowcol, tbl, characters, otherwords, otherwords_finded, hardnes from " + table + " order by level_id",
               [&](sqlite3_stmt* st) {
                 LevelRecord r;
                 r.level_id = sqlite3_column_int(st, 0);
                 r.rowcol = ColumnText(st, 1);
                 r.tbl = ColumnText(st, 2);
                 r.characters = ColumnText(st, 3);
                 r.otherwords = ColumnText(st, 4);
                 r.otherwords_finded = ColumnText(st, 5);
                 r.hardnes = ColumnText(st, 6);
                 levels.push_back(std::move(r));
               });
}

sqlite3* OpenReadOnly(const std::string& path, std::string& error) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    error = "cannot open " + path + ": " + (db ? sqlite3_errmsg(db) : "out of memory");
    sqlite3_close(db);
    return nullptr;
  }
  return db;
}

}  // namespace

bool LoadLevelDatabase(const std::string& path, std::vector<LevelRecord>& levels, std::vector<std::string>& words,
                       std::string& error) {
  sqlite3* db = OpenReadOnly(path, error);
  if (!db) return false;
  auto query = Querier(db, error);
  const bool ok = QueryLevels(query, "rt_levels", levels) &&
                  query("select word from rt_words order by id", [&](sqlite3_stmt* st) { words.push_back(ColumnText(st, 0)); });
  sqlite3_close(db);
  return ok;
}

bool LoadLevelTable(const std::string& path, const std::string& table, std::vector<LevelRecord>& levels, std::string& error) {
  // Only the two level tables: the name goes into the statement's text.
  if (table != "rt_levels" && table != "rt_daily") {
    error = "no level table " + table;
    return false;
  }
  sqlite3* db = OpenReadOnly(path, error);
  if (!db) return false;
  const bool ok = QueryLevels(Querier(db, error), table, levels);
  sqlite3_close(db);
  return ok;
}

bool LoadWordFile(const std::string& path, std::vector<std::pair<std::string, std::string>>& entries,
                  std::string& error) {
  std::ifstream in(path);
  if (!in) {
    error = "cannot read " + path;
    return false;
  }
  std::string line;
  while (std::getline(in, line)) {
    const std::string t = px::utf8::trim(line);
    if (t.empty() || t[0] == '#') continue;
    const auto space = t.find_first_of(" \t");
    if (space == std::string::npos) entries.emplace_back(t, "");
    else entries.emplace_back(t.substr(0, space), px::utf8::trim(t.substr(space + 1)));
  }
  return true;
}

std::unordered_set<std::string> LoadDictionary(const std::string& path, std::size_t maxLetters) {
  std::unordered_set<std::string> words;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (const auto slash = line.find('/'); slash != std::string::npos) line.resize(slash);
    // Letters are at most three UTF-8 bytes; longer lines cannot give a short enough word.
    if (line.size() > 3 * maxLetters + 2) continue;
    const auto word = NormaliseWord(px::utf8::toU16(px::utf8::trim(line)));
    if (word && word->size() <= maxLetters) words.insert(px::utf8::fromU16(*word));
  }
  return words;
}

}  // namespace pellix::levels
