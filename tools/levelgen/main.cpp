// Builds the shipped level database from two word lists:
//   pellix_levelgen --dict fa_IR.dic --common fas-words.txt --out data/db_tessaro.db --report report.md
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/utf8.h"
#include "tools/levelgen/curve.h"
#include "tools/levelgen/layout.h"
#include "tools/levelgen/persian.h"
#include "tools/levelgen/rng.h"
#include "tools/levelgen/validator.h"

namespace pellix::levels {
namespace {

struct Word {
  std::u16string text;
  Bag bag;
  double ease = 0;  // log2 of the word's family size in the frequent-word list
  bool common = false;
};

struct Wheel {
  Bag bag;
  std::u16string letters;       // sorted
  double prescore = 0;
  std::vector<int> gridWords;   // indices into the common words
};

struct Level {
  int letters = 0;
  std::u16string wheel;  // in wheel order
  Layout layout;
  std::vector<std::u16string> bonus;
  double difficulty = 0;
};

struct Args {
  std::string dict, common, out, report;
  std::uint64_t seed = 20261223;
  int levels = kLevelCount;
};

std::vector<std::u16string> ReadList(const std::string& path, bool dic) {
  std::ifstream in(path);
  std::vector<std::u16string> out;
  std::string line;
  bool firstLine = true;
  while (std::getline(in, line)) {
    if (dic) {
      if (const auto slash = line.find('/'); slash != std::string::npos) line.resize(slash);
      // A .dic file opens with its entry count.
      if (firstLine && !line.empty() && std::all_of(line.begin(), line.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)) || c == '\r'; })) {
        firstLine = false;
        continue;
      }
    }
    firstLine = false;
    if (auto w = NormaliseWord(px::utf8::toU16(px::utf8::trim(line)))) out.push_back(std::move(*w));
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// How many words of the frequent list start with w: a root that is used a lot shows up with many
// of its inflected forms there, a rare word only as itself.
double Ease(const std::vector<std::u16string>& frequent, const std::u16string& w) {
  auto lo = std::lower_bound(frequent.begin(), frequent.end(), w);
  std::size_t family = 0;
  for (auto it = lo; it != frequent.end() && it->compare(0, w.size(), w) == 0; ++it) ++family;
  return std::log2(1.0 + static_cast<double>(family));
}

std::string U8(const std::u16string& s) { return px::utf8::fromU16(s); }

// The letter encoding: letters at units 0, 2 and 4..n-2; the other units are filler the game ignores.
std::u16string EncodeLetters(const std::u16string& letters, Rng& rng) {
  auto filler = [&] { return kLetters[rng.Below(static_cast<std::uint32_t>(kLetters.size()))]; };
  std::u16string out;
  out += letters[0];
  out += filler();
  out += letters[1];
  out += filler();
  out.append(letters, 2, std::u16string::npos);
  out += filler();
  return out;
}

class Generator {
 public:
  Generator(std::vector<Word> dict, std::vector<int> commonIdx, const Args& args)
      : dict_(std::move(dict)), common_(std::move(commonIdx)), args_(args) {}

  std::vector<Level> Run() {
    std::vector<Level> levels;
    for (const Band& band : Bands()) {
      if (band.first > args_.levels) break;
      const int last = std::min(band.last, args_.levels);
      auto part = MakeBand(band, last);
      for (auto& l : part) levels.push_back(std::move(l));
    }
    SortSeasons(levels);
    return levels;
  }

  const std::vector<Word>& Dict() const { return dict_; }
  const std::vector<int>& Common() const { return common_; }

 private:
  double Preference(const Word& w, bool withUse) const {
    double p = std::min(w.ease, 6.0) + 1.0 * static_cast<double>(w.text.size());
    if (withUse) {
      const auto it = uses_.find(w.text);
      if (it != uses_.end()) p -= 1.5 * std::min(it->second, 6);
    }
    return p;
  }

  std::vector<Wheel> WheelPool(int k, int words) {
    std::map<std::u16string, Wheel> byLetters;
    for (const auto& w : dict_) {
      if (static_cast<int>(w.text.size()) != k) continue;
      std::u16string key = w.text;
      std::sort(key.begin(), key.end());
      auto& wheel = byLetters[key];
      if (wheel.letters.empty()) {
        wheel.letters = key;
        wheel.bag = w.bag;
      }
      if (w.common) wheel.prescore = 1.5;  // a common word uses every letter
    }
    std::vector<Wheel> pool;
    for (auto& [key, wheel] : byLetters) {
      std::vector<std::pair<double, int>> fits;
      for (int ci : common_) {
        const Word& w = dict_[static_cast<std::size_t>(ci)];
        if (Fits(w.bag, wheel.bag)) fits.emplace_back(Preference(w, false), ci);
      }
      if (static_cast<int>(fits.size()) < words) continue;
      std::sort(fits.begin(), fits.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first > b.first : a.second < b.second;
      });
      double top = 0;
      const std::size_t m = std::min<std::size_t>(fits.size(), static_cast<std::size_t>(words) + 2);
      for (std::size_t i = 0; i < m; ++i) top += fits[i].first;
      wheel.prescore += top / static_cast<double>(m);
      for (const auto& f : fits) wheel.gridWords.push_back(f.second);
      pool.push_back(std::move(wheel));
    }
    std::stable_sort(pool.begin(), pool.end(), [](const Wheel& a, const Wheel& b) {
      return a.prescore != b.prescore ? a.prescore > b.prescore : a.letters < b.letters;
    });
    return pool;
  }

  std::vector<Level> MakeBand(const Band& band, int last) {
    std::vector<Level> out;
    const auto pool = WheelPool(band.letters, WordsFor(band.first));
    std::size_t next = 0;
    for (int n = band.first; n <= last; ++n) {
      const int target = WordsFor(n);
      bool made = false;
      while (next < pool.size() && !made) {
        const Wheel& wheel = pool[next++];
        if (static_cast<int>(wheel.gridWords.size()) < target) continue;
        Rng rng(args_.seed ^ (static_cast<std::uint64_t>(n) * 0x9E3779B97F4A7C15ULL) ^ next);
        if (auto level = MakeLevel(n, wheel, target, rng)) {
          out.push_back(std::move(*level));
          made = true;
        }
      }
      if (!made) {
        std::cerr << "levelgen: ran out of " << band.letters << "-letter wheels at level " << n << "\n";
        std::exit(1);
      }
    }
    return out;
  }

  std::optional<Level> MakeLevel(int n, const Wheel& wheel, int target, Rng& rng) {
    const GridLimit lim = GridFor(n);
    std::vector<std::pair<double, int>> ranked;
    for (int wi : wheel.gridWords) {
      const Word& w = dict_[static_cast<std::size_t>(wi)];
      if (static_cast<int>(w.text.size()) > std::max(lim.rows, lim.cols)) continue;
      ranked.emplace_back(Preference(w, true), wi);
    }
    std::sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) {
      return a.first != b.first ? a.first > b.first : a.second < b.second;
    });
    if (ranked.size() > 40) ranked.resize(40);
    std::vector<LayoutWord> cand;
    for (const auto& [p, wi] : ranked) cand.push_back({dict_[static_cast<std::size_t>(wi)].text, p});
    LayoutLimits limits;
    limits.maxRows = lim.rows;
    limits.maxCols = lim.cols;
    limits.words = target;
    limits.attempts = 12;
    auto layout = BuildLayout(cand, limits, rng);
    if (!layout) return std::nullopt;

    Level level;
    level.letters = wheel.bag.size;
    level.wheel = wheel.letters;
    rng.Shuffle(level.wheel.begin(), level.wheel.end());
    level.layout = std::move(*layout);

    std::set<std::u16string> grid;
    for (const auto& p : level.layout.words) grid.insert(p.text);
    std::vector<std::pair<std::tuple<int, double, int>, const Word*>> bonus;
    for (const auto& w : dict_) {
      if (w.text.size() < 2 || !Fits(w.bag, wheel.bag) || grid.count(w.text)) continue;
      bonus.push_back({{w.common ? 0 : 1, -w.ease, static_cast<int>(w.text.size())}, &w});
    }
    std::sort(bonus.begin(), bonus.end(), [](const auto& a, const auto& b) {
      return a.first != b.first ? a.first < b.first : a.second->text < b.second->text;
    });
    for (std::size_t i = 0; i < bonus.size() && i < kMaxBonus; ++i) level.bonus.push_back(bonus[i].second->text);

    for (const auto& p : level.layout.words) {
      ++uses_[p.text];
      const Word& w = *FindWord(p.text);
      level.difficulty += static_cast<double>(w.text.size()) + 0.5 * std::max(0.0, 8.0 - w.ease);
    }
    return level;
  }

  const Word* FindWord(const std::u16string& text) const {
    auto it = std::lower_bound(dict_.begin(), dict_.end(), text, [](const Word& w, const std::u16string& t) { return w.text < t; });
    return it != dict_.end() && it->text == text ? &*it : nullptr;
  }

  // Within a season the easier levels come first.
  static void SortSeasons(std::vector<Level>& levels) {
    for (std::size_t s = 0; s < levels.size(); s += kSeasonLength) {
      const auto end = levels.begin() + static_cast<std::ptrdiff_t>(std::min(levels.size(), s + kSeasonLength));
      std::stable_sort(levels.begin() + static_cast<std::ptrdiff_t>(s), end, [](const Level& a, const Level& b) {
        if (a.letters != b.letters) return a.letters < b.letters;
        if (a.layout.words.size() != b.layout.words.size()) return a.layout.words.size() < b.layout.words.size();
        return a.difficulty < b.difficulty;
      });
    }
  }

  std::vector<Word> dict_;
  std::vector<int> common_;
  std::unordered_map<std::u16string, int> uses_;
  const Args& args_;
};

bool Exec(sqlite3* db, const char* sql) {
  char* err = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
    std::cerr << "levelgen: " << sql << ": " << (err ? err : "?") << "\n";
    sqlite3_free(err);
    return false;
  }
  return true;
}

// Writes a fresh database file at `tmp` (replacing any file there).
bool WriteDatabase(const std::string& tmp, const std::vector<Level>& levels, const std::vector<std::u16string>& words,
                   std::uint64_t seed) {
  std::error_code ignored;
  std::filesystem::remove(tmp, ignored);
  sqlite3* db = nullptr;
  if (sqlite3_open(tmp.c_str(), &db) != SQLITE_OK) {
    std::cerr << "levelgen: cannot create " << tmp << "\n";
    sqlite3_close(db);
    return false;
  }
  bool ok = Exec(db, "PRAGMA journal_mode=OFF") &&
            Exec(db,
                 "CREATE TABLE rt_levels (level_id INTEGER PRIMARY KEY, rowcol TEXT, tbl TEXT, characters TEXT, "
                 "otherwords TEXT, otherwords_finded TEXT, hardnes INTEGER)") &&
            Exec(db, "CREATE TABLE rt_words (id INTEGER PRIMARY KEY, word TEXT)") && Exec(db, "BEGIN");
  sqlite3_stmt* lv = nullptr;
  sqlite3_stmt* wd = nullptr;
  ok = ok && sqlite3_prepare_v2(db, "INSERT INTO rt_levels VALUES (?,?,?,?,?,?,?)", -1, &lv, nullptr) == SQLITE_OK &&
       sqlite3_prepare_v2(db, "INSERT INTO rt_words VALUES (?,?)", -1, &wd, nullptr) == SQLITE_OK;
  Rng rng(seed * 31 + 7);
  for (std::size_t i = 0; ok && i < levels.size(); ++i) {
    const Level& l = levels[i];
    StrGrid answer;
    for (const auto& row : l.layout.cells) {
      answer.emplace_back();
      for (const char16_t u : row) answer.back().push_back(u == u'\0' ? std::string() : U8(std::u16string(1, u)));
    }
    std::string others;
    for (std::size_t b = 0; b < l.bonus.size(); ++b) {
      if (b > 0) others += ",";
      others += U8(EncodeLetters(l.bonus[b], rng));
    }
    const std::string rowcol = std::to_string(l.layout.rows) + std::to_string(l.layout.cols);
    const std::string tbl = EncodeGrid(answer);
    const std::string chars = U8(EncodeLetters(l.wheel, rng));
    sqlite3_bind_int(lv, 1, static_cast<int>(i + 1));
    sqlite3_bind_text(lv, 2, rowcol.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(lv, 3, tbl.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(lv, 4, chars.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(lv, 5, others.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(lv, 6, "", -1, SQLITE_STATIC);
    sqlite3_bind_int(lv, 7, l.letters);
    ok = sqlite3_step(lv) == SQLITE_DONE;
    sqlite3_reset(lv);
  }
  for (std::size_t i = 0; ok && i < words.size(); ++i) {
    const std::string w = U8(words[i]);
    sqlite3_bind_int(wd, 1, static_cast<int>(i + 1));
    sqlite3_bind_text(wd, 2, w.c_str(), -1, SQLITE_TRANSIENT);
    ok = sqlite3_step(wd) == SQLITE_DONE;
    sqlite3_reset(wd);
  }
  if (!ok) std::cerr << "levelgen: " << sqlite3_errmsg(db) << "\n";
  sqlite3_finalize(lv);
  sqlite3_finalize(wd);
  ok = ok && Exec(db, "COMMIT");
  sqlite3_close(db);
  return ok;
}

std::string DrawGrid(const Layout& l) {
  std::string out;
  for (const auto& row : l.cells) {
    out += "    ";
    for (const char16_t u : row) out += u == u'\0' ? std::string("·") : U8(std::u16string(1, u));
    out += "\n";
  }
  return out;
}

void WriteReport(const std::string& path, const std::vector<Level>& levels, double seconds) {
  std::ostringstream r;
  r << "# Level report\n\nGenerated " << levels.size() << " levels in " << std::fixed;
  r.precision(1);
  r << seconds << " s.\n\n";
  r << "## By wheel size\n\n| Letters | Levels | Words (avg) | Grid cells (avg) | Bonus words (avg) |\n|---|---|---|---|---|\n";
  for (const Band& b : Bands()) {
    double words = 0, cells = 0, bonus = 0;
    int n = 0;
    for (int i = b.first; i <= b.last && i <= static_cast<int>(levels.size()); ++i) {
      const Level& l = levels[static_cast<std::size_t>(i - 1)];
      words += static_cast<double>(l.layout.words.size());
      for (const auto& row : l.layout.cells) cells += static_cast<double>(std::count_if(row.begin(), row.end(), [](char16_t u) { return u != u'\0'; }));
      bonus += static_cast<double>(l.bonus.size());
      ++n;
    }
    if (n == 0) continue;
    r << "| " << b.letters << " | " << b.first << "-" << b.first + n - 1 << " | " << words / n << " | " << cells / n << " | "
      << bonus / n << " |\n";
  }
  r << "\n## By season\n\n";
  r << "| Season | Levels | Letters | Words (min/avg/max) | Grid (max rows x cols, avg cells) | Bonus (min/avg/max) |\n";
  r << "|---|---|---|---|---|---|\n";
  for (std::size_t s = 0; s < levels.size(); s += kSeasonLength) {
    const std::size_t e = std::min(levels.size(), s + kSeasonLength);
    int lmin = 99, lmax = 0, wmin = 99, wmax = 0, rmax = 0, cmax = 0;
    std::size_t bmin = 999, bmax = 0;
    double wsum = 0, bsum = 0, csum = 0;
    for (std::size_t i = s; i < e; ++i) {
      const Level& l = levels[i];
      const int w = static_cast<int>(l.layout.words.size());
      lmin = std::min(lmin, l.letters);
      lmax = std::max(lmax, l.letters);
      wmin = std::min(wmin, w);
      wmax = std::max(wmax, w);
      wsum += w;
      rmax = std::max(rmax, l.layout.rows);
      cmax = std::max(cmax, l.layout.cols);
      int cells = 0;
      for (const auto& row : l.layout.cells) cells += static_cast<int>(std::count_if(row.begin(), row.end(), [](char16_t u) { return u != u'\0'; }));
      csum += cells;
      bmin = std::min(bmin, l.bonus.size());
      bmax = std::max(bmax, l.bonus.size());
      bsum += static_cast<double>(l.bonus.size());
    }
    const double n = static_cast<double>(e - s);
    r << "| " << s / kSeasonLength + 1 << " | " << s + 1 << "-" << e << " | " << lmin;
    if (lmax != lmin) r << "-" << lmax;
    r << " | " << wmin << " / " << wsum / n << " / " << wmax << " | " << rmax << "x" << cmax << ", " << csum / n
      << " | " << bmin << " / " << bsum / n << " / " << bmax << " |\n";
  }
  r << "\n## Samples\n\nGrids as on screen: column 0 at the left, row words read from right to left, column words\n"
       "from row 0 down; \"·\" is a position without a cell.\n";
  for (const std::size_t i : {std::size_t{0}, levels.size() / 2, levels.size() - 1}) {
    if (i >= levels.size()) continue;
    const Level& l = levels[i];
    r << "\nLevel " << i + 1 << ": wheel " << U8(l.wheel) << ", words";
    for (const auto& w : l.layout.words) r << " " << U8(w.text) << (w.vertical ? " (down)" : " (across)");
    r << ", " << l.bonus.size() << " bonus words\n\n```\n" << DrawGrid(l.layout) << "```\n";
  }
  std::ofstream(path) << r.str();
}

int Main(int argc, char** argv) {
  Args args;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string key = argv[i];
    const std::string val = argv[i + 1];
    if (key == "--dict") args.dict = val;
    else if (key == "--common") args.common = val;
    else if (key == "--out") args.out = val;
    else if (key == "--report") args.report = val;
    else if (key == "--seed" || key == "--levels") {
      char* end = nullptr;
      const unsigned long long v = std::strtoull(val.c_str(), &end, 10);
      if (val.empty() || *end != '\0' || (key == "--levels" && (v < 1 || v > static_cast<unsigned long long>(kLevelCount)))) {
        std::cerr << "levelgen: bad value for " << key << ": " << val << "\n";
        return 2;
      }
      if (key == "--seed") args.seed = v;
      else args.levels = static_cast<int>(v);
    } else {
      std::cerr << "levelgen: unknown option " << key << "\n";
      return 2;
    }
  }
  if (args.dict.empty() || args.common.empty() || args.out.empty()) {
    std::cerr << "usage: pellix_levelgen --dict FILE.dic --common WORDS.txt --out DB [--report FILE] [--seed N] [--levels N]\n";
    return 2;
  }
  const auto start = std::chrono::steady_clock::now();
  const auto dictWords = ReadList(args.dict, true);
  const auto frequent = ReadList(args.common, false);
  if (dictWords.empty() || frequent.empty()) {
    std::cerr << "levelgen: a word list is empty or missing\n";
    return 1;
  }
  const std::unordered_set<std::u16string> frequentSet(frequent.begin(), frequent.end());
  std::vector<Word> dict;
  std::vector<int> common;
  for (const auto& t : dictWords) {
    if (t.size() < 2 || static_cast<int>(t.size()) > kMaxLetters) continue;
    Word w;
    w.text = t;
    w.bag = *MakeBag(t);
    w.ease = Ease(frequent, t);
    w.common = frequentSet.count(t) > 0;
    if (w.common) common.push_back(static_cast<int>(dict.size()));
    dict.push_back(std::move(w));
  }
  std::cerr << "levelgen: " << dict.size() << " dictionary words, " << common.size() << " common\n";

  Generator gen(std::move(dict), std::move(common), args);
  const auto levels = gen.Run();

  // The word table lists the grid-word source, most common first.
  std::vector<int> order = gen.Common();
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
    return gen.Dict()[static_cast<std::size_t>(a)].ease > gen.Dict()[static_cast<std::size_t>(b)].ease;
  });
  std::vector<std::u16string> wordTable;
  for (int i : order) wordTable.push_back(gen.Dict()[static_cast<std::size_t>(i)].text);
  // The shipped file is replaced only by a file that passed the validator.
  const std::string tmp = args.out + ".tmp";
  if (!WriteDatabase(tmp, levels, wordTable, args.seed)) return 1;
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::cerr << "levelgen: wrote " << levels.size() << " levels in " << seconds << " s\n";
  if (!args.report.empty()) WriteReport(args.report, levels, seconds);

  // Check the file just written with the game's decoding.
  std::vector<LevelRecord> records;
  std::vector<std::string> listed;
  std::string error;
  if (!LoadLevelDatabase(tmp, records, listed, error)) {
    std::cerr << "levelgen: " << error << "\n";
    return 1;
  }
  std::unordered_set<std::string> wordSet(listed.begin(), listed.end());
  std::unordered_set<std::string> dictSet;
  for (const auto& w : gen.Dict()) dictSet.insert(U8(w.text));
  Options opt;
  opt.expectedLevels = args.levels;
  opt.dictionary = &dictSet;
  const auto problems = ValidateLevels(records, wordSet, opt);
  for (std::size_t i = 0; i < problems.size() && i < 50; ++i) {
    std::cerr << "level " << problems[i].level << ": " << RuleName(problems[i].rule) << ": " << problems[i].detail << "\n";
  }
  std::cerr << "levelgen: " << problems.size() << " problems\n";
  if (!problems.empty()) {
    std::cerr << "levelgen: " << args.out << " left as it was; the rejected file is " << tmp << "\n";
    return 1;
  }
  std::error_code ec;
  std::filesystem::rename(tmp, args.out, ec);
  if (ec) {
    std::cerr << "levelgen: cannot move " << tmp << " to " << args.out << ": " << ec.message() << "\n";
    return 1;
  }
  return 0;
}

}  // namespace
}  // namespace pellix::levels

int main(int argc, char** argv) { return pellix::levels::Main(argc, argv); }
