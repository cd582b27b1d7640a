// Builds the shipped level database from the word lists:
//   pellix_levelgen --dict fa_IR.dic --common fas-words.txt --frequency frequency-fa.txt
//                   --blocked blocked.txt --core core.txt --verbs verbs.txt --spellings spellings.txt
//                   --out data/db_tessaro.db
//                   [--report report.md] [--plot-data difficulty.tsv] [--seed N] [--levels N]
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
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/utf8.h"
#include "tools/levelgen/content_rules.h"
#include "tools/levelgen/curve.h"
#include "tools/levelgen/difficulty.h"
#include "tools/levelgen/layout.h"
#include "tools/levelgen/persian.h"
#include "tools/levelgen/rng.h"
#include "tools/levelgen/validator.h"

namespace pellix::levels {
namespace {

struct Word {
  std::u16string text;
  Bag bag;
  std::size_t position = 0;  // 1-based place in the word table; 0 when it may not go into a grid
  double commonness = 0;
  bool core = false;
  bool offensive = false;  // kept out of wheels
  bool bonus = false;      // may be a bonus word: typed by players and not kept out of the bonus lists
  bool personal = false;   // a negative or subjunctive verb form with a person ending
  bool function = false;
  int verb = -1;           // which verb it is a form of
  int spelling = -1;       // which word of several spellings it is
};

struct Wheel {
  Bag bag;
  std::u16string letters;      // sorted
  double prescore = 0;
  std::vector<int> gridWords;  // indices into the words
};

struct Level {
  int letters = 0;
  std::u16string wheel;  // in wheel order
  Layout layout;
  std::vector<std::u16string> bonus;
  double difficulty = 0;
};

struct Args {
  std::string dict, common, frequency, blocked, core, verbs, spellings, out, report, plotData;
  std::uint64_t seed = 20261223;
  int levels = kLevelCount;
};

std::string U8(const std::u16string& s) { return px::utf8::fromU16(s); }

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
  if (!dic) return out;  // frequency order matters
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// How many words of a list start with w: a root that is used a lot shows up with many of its
// inflected forms in tesseract's list, a rare word only as itself. Orders the words that the
// subtitle list lacks.
std::size_t Family(const std::vector<std::u16string>& sorted, const std::u16string& w) {
  std::size_t family = 0;
  for (auto it = std::lower_bound(sorted.begin(), sorted.end(), w); it != sorted.end() && it->compare(0, w.size(), w) == 0; ++it) ++family;
  return family;
}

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

StrGrid AnswerOf(const Layout& l) {
  StrGrid answer;
  for (const auto& row : l.cells) {
    answer.emplace_back();
    for (const char16_t u : row) answer.back().push_back(u == u'\0' ? std::string() : U8(std::u16string(1, u)));
  }
  return answer;
}

std::uint64_t Hash(const std::u16string& s) {
  std::uint64_t h = 1469598103934665603ULL;
  for (const char16_t u : s) h = (h ^ u) * 1099511628211ULL;
  return h;
}

// Lays out a level for each of a band's wheels, easiest wheels first, then deals them out season by
// season so that the difficulty climbs within each season and from season to season, and no level
// has the word count and grid size of the one before it or shares more than one word with it.
class Generator {
 public:
  Generator(std::vector<Word> words, std::vector<int> table, const Args& args)
      : words_(std::move(words)), table_(std::move(table)), args_(args) {
    for (const int i : table_) {
      const Word& w = words_[static_cast<std::size_t>(i)];
      positions_.emplace(U8(w.text), w.position);
    }
  }

  std::vector<Level> Run() {
    for (const Band& band : Bands()) {
      if (band.first > args_.levels) break;
      if (!MakeBand(band, std::min(band.last, args_.levels))) return {};
    }
    return levels_;  // kept: the daily set stays off the offline levels' wheels
  }

  // The daily set, after the offline levels: wheels no offline level has, laid out under the rules
  // of level kDailyRulesOf with four or five words, kept when they score inside the daily band and
  // dealt day by day so that each week climbs from its gentlest day (the first of the week) to its
  // hardest and no day looks like the one before or clashes with the 25 before it.
  std::vector<Level> RunDaily(std::size_t need) {
    const Band band{kDailyLetters, kDailyRulesOf, kDailyRulesOf, kDailyWordsFrom, kDailyWordsTo};
    std::set<std::u16string> offline;
    for (const auto& l : levels_) {
      std::u16string key = l.wheel;
      std::sort(key.begin(), key.end());
      offline.insert(key);
    }
    auto pool = WheelPool(band);
    std::vector<Level> built;
    std::size_t turn = 0;
    for (const Wheel& wheel : pool) {
      if (built.size() >= need * 2) break;
      if (offline.count(wheel.letters)) continue;
      const bool over = turn++ % 2 == 1;
      auto level = Build(band.first, wheel, over ? kDailyWordsTo : kDailyWordsFrom, !over);
      if (level && level->difficulty >= kDailyEasiest && level->difficulty <= kDailyHardest) built.push_back(std::move(*level));
    }
    std::vector<std::size_t> ranked(built.size());
    for (std::size_t i = 0; i < ranked.size(); ++i) ranked[i] = i;
    std::stable_sort(ranked.begin(), ranked.end(), [&](std::size_t a, std::size_t b) { return built[a].difficulty < built[b].difficulty; });
    std::vector<bool> used(ranked.size(), false);
    std::vector<Level> days;
    std::vector<const Level*> recent;
    std::vector<std::size_t> picked;
    for (std::size_t d = 0; d < need; ++d) {
      Recent window;
      for (std::size_t i = d > kSeasonLength ? d - kSeasonLength : 0; i < d; ++i) window.Add(built[picked[i]]);
      for (std::size_t i = d - d % kSeasonLength; i < d; ++i) window.Season(built[picked[i]], true);
      const double aim = kDailyEasiest + 0.5 + (kDailyHardest - kDailyEasiest - 1.0) * static_cast<double>(d % 7) / 6.0;
      const auto r = Closest(ranked, built, used, recent, window, aim, kDailyEasiest);
      if (!r) {
        std::cerr << "levelgen: ran out of daily levels at day " << d + 1 << " (" << built.size() << " laid out)\n";
        return {};
      }
      used[*r] = true;
      picked.push_back(ranked[*r]);
      recent.push_back(&built[ranked[*r]]);
      if (recent.size() > 2) recent.erase(recent.begin());
    }
    for (const std::size_t i : picked) {
      AddBonus(built[i]);
      days.push_back(built[i]);
    }
    std::cerr << "levelgen: daily: " << built.size() << " laid out, " << days.size() << " dealt\n";
    return days;
  }

  const std::vector<Word>& Words() const { return words_; }
  const std::vector<int>& Table() const { return table_; }

 private:
  // How much a layout wants a word: common words, and long ones; `longFirst` leans on length, so a
  // level with fewer words can be as hard as its neighbours with more.
  double Preference(const Word& w, int level, bool longFirst) const {
    double p = longFirst ? 3.0 * w.commonness + 2.0 * static_cast<double>(w.text.size())
                         : 6.0 * w.commonness + static_cast<double>(w.text.size());
    if (level <= kCorePreferredUntil && w.core) p += 2.0;
    if (level >= kShortFrom && w.function) p -= 4.0;
    if (w.personal) p -= 4.0;  // a verb drill only where the wheel leaves little else
    const auto it = uses_.find(w.text);
    if (it != uses_.end()) p -= 1.5 * std::min(it->second, kUsesCounted);
    return p;
  }

  bool Allowed(const Word& w, int level) const {
    return w.position > 0 && (level > kCoreUntil || (w.core && !w.personal));
  }

  // Wheels are the letters of a dictionary word of the band's length, those whose grid words are
  // commonest first.
  std::vector<Wheel> WheelPool(const Band& band) const {
    std::map<std::u16string, Wheel> byLetters;
    for (const auto& w : words_) {
      if (static_cast<int>(w.text.size()) != band.letters || w.offensive) continue;
      std::u16string key = w.text;
      std::sort(key.begin(), key.end());
      auto& wheel = byLetters[key];
      if (wheel.letters.empty()) {
        wheel.letters = key;
        wheel.bag = w.bag;
      }
      if (Allowed(w, band.first)) wheel.prescore = 1.5;  // a grid word uses every letter
    }
    std::vector<Wheel> pool;
    for (auto& [key, wheel] : byLetters) {
      std::vector<std::pair<double, int>> fits;
      for (const int wi : table_) {
        const Word& w = words_[static_cast<std::size_t>(wi)];
        if (Allowed(w, band.first) && Fits(w.bag, wheel.bag)) fits.emplace_back(6.0 * w.commonness + static_cast<double>(w.text.size()), wi);
      }
      if (static_cast<int>(fits.size()) < band.wordsFrom) continue;
      std::sort(fits.begin(), fits.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first > b.first : a.second < b.second;
      });
      double top = 0;
      const std::size_t m = std::min<std::size_t>(fits.size(), static_cast<std::size_t>(band.wordsFrom) + 2);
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

  static constexpr int kUsesCounted = 12;  // how many earlier uses make a word less welcome
  static constexpr double kSeasonWidth = 0.25;  // a season's window, as a share of the band's ranks
  static constexpr double kAimSlack = 0.7;      // how far from its aim a level may be for variety

  std::optional<Level> Build(int n, const Wheel& wheel, int count, bool longFirst) {
    const GridLimit lim = GridFor(n);
    std::vector<std::pair<double, int>> ranked;
    for (const int wi : wheel.gridWords) {
      const Word& w = words_[static_cast<std::size_t>(wi)];
      if (static_cast<int>(w.text.size()) > std::max(lim.rows, lim.cols) || !Allowed(w, n)) continue;
      ranked.emplace_back(Preference(w, n, longFirst), wi);
    }
    if (static_cast<int>(ranked.size()) < count) return std::nullopt;
    std::sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) {
      return a.first != b.first ? a.first > b.first : a.second < b.second;
    });
    // Whatever the layout picks keeps the verb and variety rules: at most one personal verb form,
    // two forms of a verb, one spelling of a word, and from kShortFrom one two-letter word and one
    // function word.
    std::vector<LayoutWord> cand;
    std::map<int, int> verbForms;
    std::set<int> spellings;
    int personal = 0, twoLetters = 0, functions = 0;
    for (const auto& [p, wi] : ranked) {
      if (cand.size() == 40) break;
      const Word& w = words_[static_cast<std::size_t>(wi)];
      const bool late = n >= kShortFrom;
      if ((w.personal && personal > 0) || (w.verb >= 0 && verbForms[w.verb] >= 2) ||
          (w.spelling >= 0 && spellings.count(w.spelling)) || (late && w.text.size() == 2 && twoLetters > 0) ||
          (late && w.function && functions > 0)) {
        continue;
      }
      personal += w.personal ? 1 : 0;
      if (w.verb >= 0) ++verbForms[w.verb];
      if (w.spelling >= 0) spellings.insert(w.spelling);
      twoLetters += w.text.size() == 2 ? 1 : 0;
      functions += w.function ? 1 : 0;
      cand.push_back({w.text, p});
    }
    if (static_cast<int>(cand.size()) < count) return std::nullopt;
    LayoutLimits limits;
    limits.maxRows = lim.rows;
    limits.maxCols = lim.cols;
    limits.words = count;
    limits.attempts = 12;
    Rng rng(args_.seed ^ Hash(wheel.letters) ^ (static_cast<std::uint64_t>(count) * 0x9E3779B97F4A7C15ULL));
    auto layout = BuildLayout(cand, limits, rng);
    if (!layout) return std::nullopt;
    Level level;
    level.letters = wheel.bag.size;
    level.wheel = wheel.letters;
    rng.Shuffle(level.wheel.begin(), level.wheel.end());
    level.layout = std::move(*layout);
    level.difficulty = GridDifficulty(AnswerOf(level.layout), level.letters, positions_);
    for (const auto& p : level.layout.words) ++uses_[p.text];
    return level;
  }

  // Word counts climb across the band with the wheels (easiest first), every other wheel one word
  // over and the others with longer words; a wheel that cannot hold its count tries fewer.
  std::optional<Level> BuildFor(const Band& band, const Wheel& wheel, std::size_t turn, std::size_t expected) {
    const int span = band.wordsTo - band.wordsFrom;
    const int base = band.wordsFrom + static_cast<int>(std::min<std::size_t>(turn * static_cast<std::size_t>(span) / std::max<std::size_t>(expected, 1),
                                                                             static_cast<std::size_t>(span)));
    const bool over = turn % 2 == 1;
    for (int count = std::min(band.wordsTo, base + (over ? 1 : 0)); count >= band.wordsFrom; --count) {
      if (auto level = Build(band.first, wheel, count, !over)) return level;
    }
    return std::nullopt;
  }

  static std::size_t Shared(const Level& a, const Level& b) {
    std::size_t n = 0;
    for (const auto& p : a.layout.words) {
      n += static_cast<std::size_t>(std::count_if(b.layout.words.begin(), b.layout.words.end(), [&](const PlacedWord& q) { return q.text == p.text; }));
    }
    return n;
  }

  static bool LooksLike(const Level& a, const Level& b) {
    return (a.layout.words.size() == b.layout.words.size() && a.layout.rows == b.layout.rows &&
            a.layout.cols == b.layout.cols) ||
           Shared(a, b) > 1;
  }

  // Deals the built levels season by season. A season aims at the scores of a window of the band's
  // easier built levels (ranked by difficulty) that moves up with the season, in rising order; each
  // level takes a built level close to its aim, preferring a word count unlike the last two. A
  // season whose mean would fall below the last season's moves its window up.
  std::vector<std::size_t> Deal(const std::vector<Level>& built, std::size_t need) const {
    std::vector<std::size_t> ranked(built.size());
    for (std::size_t i = 0; i < ranked.size(); ++i) ranked[i] = i;
    std::stable_sort(ranked.begin(), ranked.end(), [&](std::size_t a, std::size_t b) { return built[a].difficulty < built[b].difficulty; });
    if (ranked.size() < need) return {};
    const double usable = static_cast<double>(std::min(ranked.size(), need + need / 4) - 1);
    std::vector<bool> used(ranked.size(), false);
    std::vector<std::size_t> picked;
    std::vector<const Level*> season;  // levels of the running season so far, in order
    const std::size_t placed = levels_.size();
    const bool rationFunction = static_cast<int>(placed) + 1 >= kShortFrom;
    const std::size_t seasonStart = placed - placed % kSeasonLength;
    for (std::size_t i = seasonStart; i < placed; ++i) season.push_back(&levels_[i]);
    std::vector<const Level*> lastTwo;  // the last two levels before the one being dealt
    for (std::size_t i = placed >= 2 ? placed - 2 : 0; i < placed; ++i) lastTwo.push_back(&levels_[i]);
    double lastMean = -1e18;
    if (seasonStart >= kSeasonLength) {
      double sum = 0;
      for (std::size_t i = seasonStart - kSeasonLength; i < seasonStart; ++i) sum += levels_[i].difficulty;
      lastMean = sum / static_cast<double>(kSeasonLength);
    }
    while (picked.size() < need) {
      const std::size_t at = placed + picked.size();
      const std::size_t len = std::min(need - picked.size(), kSeasonLength - at % kSeasonLength);
      std::vector<std::size_t> segment;  // ranks
      for (double shift = 0;; shift += 0.01) {
        for (const std::size_t r : segment) used[r] = false;
        segment.clear();
        std::vector<const Level*> recent = lastTwo;
        Recent window;
        for (std::size_t i = placed > kSeasonLength ? placed - kSeasonLength : 0; i < placed; ++i) window.Add(levels_[i]);
        for (const std::size_t p : picked) window.Add(built[p]);
        for (const Level* l : season) window.Season(*l, rationFunction);
        double hardest = -1e18, sum = 0;
        for (const Level* l : season) {
          hardest = std::max(hardest, l->difficulty);
          sum += l->difficulty;
        }
        const double top = static_cast<double>(ranked.size() - 1);
        const double centre = (static_cast<double>(picked.size()) + static_cast<double>(len) / 2) / static_cast<double>(need) + shift;
        for (std::size_t j = 0; j < len; ++j) {
          const double q = centre + kSeasonWidth * ((len > 1 ? static_cast<double>(j) / static_cast<double>(len - 1) : 0.5) - 0.5);
          // Past the band's easier part the aims reach into the surplus, for a season that must climb.
          const double aim = std::max(built[ranked[static_cast<std::size_t>(std::lround(std::clamp(q * usable, 0.0, top)))]].difficulty,
                                      hardest - kDifficultyDip + kAimSlack);
          const auto r = Closest(ranked, built, used, recent, window, aim, hardest - kDifficultyDip);
          if (!r) break;
          used[*r] = true;
          segment.push_back(*r);
          const Level* l = &built[ranked[*r]];
          window.Add(*l);
          window.Season(*l, rationFunction);
          hardest = std::max(hardest, l->difficulty);
          sum += l->difficulty;
          recent.push_back(l);
          if (recent.size() > 2) recent.erase(recent.begin());
        }
        if (segment.size() < len) {
          for (const std::size_t r : segment) used[r] = false;
          return picked;  // the caller builds more
        }
        const bool endsSeason = (at + len) % kSeasonLength == 0;
        if (!endsSeason || sum / static_cast<double>(kSeasonLength) >= lastMean || centre * usable > top) break;
      }
      for (const std::size_t r : segment) {
        picked.push_back(ranked[r]);
        season.push_back(&built[ranked[r]]);
        lastTwo.push_back(&built[ranked[r]]);
        if (lastTwo.size() > 2) lastTwo.erase(lastTwo.begin());
      }
      if ((at + len) % kSeasonLength == 0) {
        double sum = 0;
        for (const Level* l : season) sum += l->difficulty;
        lastMean = sum / static_cast<double>(season.size());
        season.clear();
      }
    }
    return picked;
  }

  // The grid words of the last kSeasonLength levels dealt and the function words of the running
  // season: a level sharing three words with one of them, or a function word with the season,
  // waits for another place.
  class Recent {
   public:
    void Add(const Level& l) {
      last_.push_back(&l);
      if (last_.size() > kSeasonLength) last_.erase(last_.begin());
    }
    void Season(const Level& l, bool ration) {
      if (!ration) return;
      for (const auto& p : l.layout.words) {
        if (IsFunction(p.text)) function_.insert(p.text);
      }
    }
    bool Clashes(const Level& l) const {
      for (const auto& p : l.layout.words) {
        if (function_.count(p.text)) return true;
      }
      return std::any_of(last_.begin(), last_.end(), [&](const Level* before) { return Shared(l, *before) > 2; });
    }

   private:
    static bool IsFunction(const std::u16string& w) { return FunctionWords().count(U8(w)) > 0; }
    std::vector<const Level*> last_;
    std::set<std::u16string> function_;
  };

  // The unused built level closest to `aim` (and at least `lowest`) that does not look like the
  // level before nor clash with the recent ones; within kAimSlack of the aim a word count unlike the
  // last two levels' comes first.
  static std::optional<std::size_t> Closest(const std::vector<std::size_t>& ranked, const std::vector<Level>& built,
                                            const std::vector<bool>& used, const std::vector<const Level*>& recent,
                                            const Recent& window, double aim, double lowest) {
    std::optional<std::size_t> best;
    std::tuple<int, double> bestKey{};
    for (std::size_t r = 0; r < ranked.size(); ++r) {
      const Level& l = built[ranked[r]];
      if (l.difficulty > aim + 4 * kAimSlack && best) break;  // sorted: only further from here on
      if (used[r] || l.difficulty < lowest || (!recent.empty() && LooksLike(l, *recent.back())) || window.Clashes(l)) continue;
      const double distance = std::abs(l.difficulty - aim);
      int same = 0;
      for (const Level* p : recent) same += p->layout.words.size() == l.layout.words.size() ? 1 : 0;
      const std::tuple<int, double> key{distance <= kAimSlack ? same : 3, distance};
      if (!best || key < bestKey) {
        best = r;
        bestKey = key;
      }
    }
    return best;
  }

  bool MakeBand(const Band& band, int last) {
    auto pool = WheelPool(band);
    if (!PlaceOpening(band, pool)) return false;
    const std::size_t need = static_cast<std::size_t>(last) - levels_.size();
    std::vector<Level> built;
    std::vector<std::size_t> picked;
    std::size_t next = 0;
    // Build a surplus, as the deal skips some; build more while it falls short.
    const std::size_t expected = need + need / 2 + 8;
    for (std::size_t target = expected;; target += need / 2 + 8) {
      for (; built.size() < target && next < pool.size(); ++next) {
        if (auto level = BuildFor(band, pool[next], next, expected)) built.push_back(std::move(*level));
      }
      picked = Deal(built, need);
      if (picked.size() == need || next >= pool.size()) break;
    }
    std::cerr << "levelgen: " << band.letters << " letters: " << pool.size() << " wheels, " << next << " tried, " << built.size()
              << " laid out, " << picked.size() << " dealt\n";
    if (picked.size() < need) {
      std::cerr << "levelgen: ran out of " << band.letters << "-letter wheels at level " << band.first + static_cast<int>(picked.size())
                << "\n";
      return false;
    }
    for (const std::size_t i : picked) {
      AddBonus(built[i]);
      levels_.push_back(std::move(built[i]));
    }
    return true;
  }

  // The opening levels come first, in their order, on their own wheels.
  bool PlaceOpening(const Band& band, std::vector<Wheel>& pool) {
    for (const Opening& o : kOpening) {
      std::u16string letters(o.wheel);
      if (static_cast<int>(letters.size()) != band.letters) continue;
      std::sort(letters.begin(), letters.end());
      const auto it = std::find_if(pool.begin(), pool.end(), [&](const Wheel& w) { return w.letters == letters; });
      std::optional<Level> level;
      if (it != pool.end()) level = Build(static_cast<int>(levels_.size()) + 1, *it, o.words, true);
      if (!level) {
        std::cerr << "levelgen: no opening level on the wheel " << U8(o.wheel) << "\n";
        return false;
      }
      level->wheel = o.wheel;
      pool.erase(it);
      AddBonus(*level);
      levels_.push_back(std::move(*level));
    }
    return true;
  }

  void AddBonus(Level& level) const {
    std::set<std::u16string> grid;
    for (const auto& p : level.layout.words) grid.insert(p.text);
    const auto wheel = *MakeBag(level.wheel);
    std::vector<std::pair<std::tuple<int, double, int>, const Word*>> bonus;
    for (const auto& w : words_) {
      if (!w.bonus || !Fits(w.bag, wheel) || grid.count(w.text)) continue;
      bonus.push_back({{w.position > 0 ? 0 : 1, -w.commonness, static_cast<int>(w.text.size())}, &w});
    }
    std::sort(bonus.begin(), bonus.end(), [](const auto& a, const auto& b) {
      return a.first != b.first ? a.first < b.first : a.second->text < b.second->text;
    });
    for (std::size_t i = 0; i < bonus.size() && i < kMaxBonus; ++i) level.bonus.push_back(bonus[i].second->text);
  }

  std::vector<Word> words_;
  std::vector<int> table_;  // grid words, most common first
  WordPositions positions_;
  std::unordered_map<std::u16string, int> uses_;
  std::vector<Level> levels_;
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
bool InsertLevels(sqlite3_stmt* lv, const std::vector<Level>& levels, Rng& rng);

bool WriteDatabase(const std::string& tmp, const std::vector<Level>& levels, const std::vector<Level>& daily,
                   const std::vector<std::u16string>& words, std::uint64_t seed) {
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
            Exec(db, "CREATE TABLE rt_words (id INTEGER PRIMARY KEY, word TEXT)") &&
            (daily.empty() ||
             Exec(db,
                  "CREATE TABLE rt_daily (level_id INTEGER PRIMARY KEY, rowcol TEXT, tbl TEXT, characters TEXT, "
                  "otherwords TEXT, otherwords_finded TEXT, hardnes INTEGER)")) &&
            Exec(db, "BEGIN");
  sqlite3_stmt* lv = nullptr;
  sqlite3_stmt* wd = nullptr;
  sqlite3_stmt* dl = nullptr;
  ok = ok && sqlite3_prepare_v2(db, "INSERT INTO rt_levels VALUES (?,?,?,?,?,?,?)", -1, &lv, nullptr) == SQLITE_OK &&
       sqlite3_prepare_v2(db, "INSERT INTO rt_words VALUES (?,?)", -1, &wd, nullptr) == SQLITE_OK &&
       (daily.empty() || sqlite3_prepare_v2(db, "INSERT INTO rt_daily VALUES (?,?,?,?,?,?,?)", -1, &dl, nullptr) == SQLITE_OK);
  // The daily set has a filler stream of its own, so the offline rows stay as they were without it.
  Rng rng(seed * 31 + 7);
  Rng dailyRng(seed * 37 + 11);
  ok = ok && InsertLevels(lv, levels, rng);
  for (std::size_t i = 0; ok && i < words.size(); ++i) {
    const std::string w = U8(words[i]);
    sqlite3_bind_int(wd, 1, static_cast<int>(i + 1));
    sqlite3_bind_text(wd, 2, w.c_str(), -1, SQLITE_TRANSIENT);
    ok = sqlite3_step(wd) == SQLITE_DONE;
    sqlite3_reset(wd);
  }
  ok = ok && (daily.empty() || InsertLevels(dl, daily, dailyRng));
  if (!ok) std::cerr << "levelgen: " << sqlite3_errmsg(db) << "\n";
  sqlite3_finalize(lv);
  sqlite3_finalize(wd);
  sqlite3_finalize(dl);
  ok = ok && Exec(db, "COMMIT");
  sqlite3_close(db);
  return ok;
}

bool InsertLevels(sqlite3_stmt* lv, const std::vector<Level>& levels, Rng& rng) {
  bool ok = true;
  for (std::size_t i = 0; ok && i < levels.size(); ++i) {
    const Level& l = levels[i];
    std::string others;
    for (std::size_t b = 0; b < l.bonus.size(); ++b) {
      if (b > 0) others += ",";
      others += U8(EncodeLetters(l.bonus[b], rng));
    }
    const std::string rowcol = std::to_string(l.layout.rows) + std::to_string(l.layout.cols);
    const std::string tbl = EncodeGrid(AnswerOf(l.layout));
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

int Cells(const Layout& l) {
  int cells = 0;
  for (const auto& row : l.cells) cells += static_cast<int>(std::count_if(row.begin(), row.end(), [](char16_t u) { return u != u'\0'; }));
  return cells;
}

struct Stats {
  double min = 1e18, max = -1e18, sum = 0;
  int n = 0;
  void Add(double v) {
    min = std::min(min, v);
    max = std::max(max, v);
    sum += v;
    ++n;
  }
  double Avg() const { return n ? sum / n : 0; }
};

// The report is part of what regenerate reproduces, so it carries no timings.
// Per band, what the content checks count: each must stay at its limit, and the rates show how close
// the levels come to it.
void WriteContentRates(std::ostringstream& r, const std::vector<Level>& levels, const ContentLists& lists) {
  r << "\n## Content by band\n\nPer 100 grid words: words of the block list (any kind), negative or subjunctive verb forms with a\n"
       "person ending (none up to level " << kCoreUntil << ", at most one a level after it), two-letter words (at most one a level from\n"
       "level " << kShortFrom << "), function words (each at most once a season from level " << kShortFrom << "). Per band: levels with three\n"
       "forms of one verb, with two spellings of one word, or sharing three grid words with one of the " << kSeasonLength << " levels\n"
       "before; bonus entries of the kinds kept out of bonus lists (death, adult, offensive, joined, fragment).\n\n"
       "| Levels | Grid words | Blocked | Verb forms | Two-letter | Function words | Three forms | Two spellings | Sharing | Bonus entries | Kept-out bonus |\n"
       "|---|---|---|---|---|---|---|---|---|---|---|\n";
  for (const Band& b : Bands()) {
    int grid = 0, blocked = 0, personal = 0, two = 0, function = 0, threeForms = 0, spellings = 0, sharing = 0, bonus = 0, keptOut = 0;
    for (int n = b.first; n <= b.last && n <= static_cast<int>(levels.size()); ++n) {
      const Level& l = levels[static_cast<std::size_t>(n - 1)];
      std::map<std::string, int> forms;
      std::set<std::string> spelled;
      bool twoSpellings = false;
      for (const auto& p : l.layout.words) {
        const std::string w = U8(p.text);
        ++grid;
        blocked += lists.blocked.count(w) ? 1 : 0;
        two += p.text.size() == 2 ? 1 : 0;
        function += FunctionWords().count(w) ? 1 : 0;
        if (const auto v = lists.verbs.find(w); v != lists.verbs.end()) {
          personal += v->second.personal ? 1 : 0;
          ++forms[v->second.verb];
        }
        if (const auto sp = lists.spellings.find(w); sp != lists.spellings.end()) twoSpellings |= !spelled.insert(sp->second).second;
      }
      threeForms += std::any_of(forms.begin(), forms.end(), [](const auto& f) { return f.second > 2; }) ? 1 : 0;
      spellings += twoSpellings ? 1 : 0;
      for (int k = std::max(1, n - static_cast<int>(kSeasonLength)); k < n; ++k) {
        int shared = 0;
        for (const auto& p : l.layout.words) {
          const auto& other = levels[static_cast<std::size_t>(k - 1)].layout.words;
          shared += std::any_of(other.begin(), other.end(), [&](const PlacedWord& q) { return q.text == p.text; }) ? 1 : 0;
        }
        if (shared > 2) {
          ++sharing;
          break;
        }
      }
      for (const auto& w : l.bonus) {
        ++bonus;
        const auto it = lists.blocked.find(U8(w));
        keptOut += (it != lists.blocked.end() && KeptFromBonus(it->second)) || IsJoinedVerb(U8(w), lists.verbs) ? 1 : 0;
      }
    }
    if (grid == 0) continue;
    const auto per100 = [&](int v) { return 100.0 * v / grid; };
    r << "| " << b.first << "-" << b.last << " | " << grid << " | " << per100(blocked) << " | " << per100(personal) << " | " << per100(two)
      << " | " << per100(function) << " | " << threeForms << " | " << spellings << " | " << sharing << " | " << bonus << " | " << keptOut
      << " |\n";
  }
}

void WriteDailyReport(std::ostringstream& r, const std::vector<Level>& days) {
  if (days.empty()) return;
  Stats words, cells, bonus, diff;
  for (const Level& l : days) {
    words.Add(static_cast<double>(l.layout.words.size()));
    cells.Add(Cells(l.layout));
    bonus.Add(static_cast<double>(l.bonus.size()));
    diff.Add(l.difficulty);
  }
  r << "\n## Daily puzzles\n\nTable `rt_daily`: " << days.size() << " days of " << kDailyLetters << " letters, "
    << static_cast<int>(words.min) << "-" << static_cast<int>(words.max) << " grid words (avg " << words.Avg() << "), " << cells.Avg()
    << " grid cells and " << bonus.Avg() << " bonus words on average; difficulty " << diff.min << " / " << diff.Avg() << " / " << diff.max
    << " (min / avg / max, the band is " << kDailyEasiest << " to " << kDailyHardest << "). By day of the week (the first day\n"
       "of the set is the first of its week):\n\n| Day | 1 | 2 | 3 | 4 | 5 | 6 | 7 |\n|---|---|---|---|---|---|---|---|\n| Difficulty (avg) |";
  for (std::size_t w = 0; w < 7; ++w) {
    Stats d;
    for (std::size_t i = w; i < days.size(); i += 7) d.Add(days[i].difficulty);
    r << " " << d.Avg() << " |";
  }
  r << "\n";
}

void WriteReport(const std::string& path, const std::vector<Level>& levels, const std::vector<Level>& days, const ContentLists& lists) {
  std::ostringstream r;
  r << std::fixed;
  r.precision(1);
  r << "# Level report\n\n" << levels.size() << " levels. Difficulty is the score of `difficulty.h` (commonness, length and\n"
    << "number of the grid words, wheel size, crossings); the plot shows it and the wheel size for every level.\n\n"
    << "![Difficulty and wheel size of every level](difficulty.png)\n\n";
  r << "## By wheel size\n\n| Letters | Levels | Words (min-max, avg) | Grid cells (avg) | Bonus words (avg) | Difficulty (min / avg / max) |\n"
       "|---|---|---|---|---|---|\n";
  for (const Band& b : Bands()) {
    Stats words, cells, bonus, diff;
    for (int i = b.first; i <= b.last && i <= static_cast<int>(levels.size()); ++i) {
      const Level& l = levels[static_cast<std::size_t>(i - 1)];
      words.Add(static_cast<double>(l.layout.words.size()));
      cells.Add(Cells(l.layout));
      bonus.Add(static_cast<double>(l.bonus.size()));
      diff.Add(l.difficulty);
    }
    if (words.n == 0) continue;
    r << "| " << b.letters << " | " << b.first << "-" << b.first + words.n - 1 << " | " << static_cast<int>(words.min) << "-"
      << static_cast<int>(words.max) << ", " << words.Avg() << " | " << cells.Avg() << " | " << bonus.Avg() << " | " << diff.min
      << " / " << diff.Avg() << " / " << diff.max << " |\n";
  }
  r << "\n## By season\n\n";
  r << "| Season | Levels | Letters | Words (min/avg/max) | Grid (max rows x cols, avg cells) | Bonus (min/avg/max) | Difficulty (first / avg / last) |\n";
  r << "|---|---|---|---|---|---|---|\n";
  for (std::size_t s = 0; s < levels.size(); s += kSeasonLength) {
    const std::size_t e = std::min(levels.size(), s + kSeasonLength);
    int lmin = 99, lmax = 0, rmax = 0, cmax = 0;
    Stats words, bonus, cells, diff;
    for (std::size_t i = s; i < e; ++i) {
      const Level& l = levels[i];
      lmin = std::min(lmin, l.letters);
      lmax = std::max(lmax, l.letters);
      words.Add(static_cast<double>(l.layout.words.size()));
      rmax = std::max(rmax, l.layout.rows);
      cmax = std::max(cmax, l.layout.cols);
      cells.Add(Cells(l.layout));
      bonus.Add(static_cast<double>(l.bonus.size()));
      diff.Add(l.difficulty);
    }
    r << "| " << s / kSeasonLength + 1 << " | " << s + 1 << "-" << e << " | " << lmin;
    if (lmax != lmin) r << "-" << lmax;
    r << " | " << static_cast<int>(words.min) << " / " << words.Avg() << " / " << static_cast<int>(words.max) << " | " << rmax << "x"
      << cmax << ", " << cells.Avg() << " | " << static_cast<int>(bonus.min) << " / " << bonus.Avg() << " / "
      << static_cast<int>(bonus.max) << " | " << levels[s].difficulty << " / " << diff.Avg() << " / " << levels[e - 1].difficulty
      << " |\n";
  }
  WriteContentRates(r, levels, lists);
  WriteDailyReport(r, days);
  r << "\n## Samples\n\nGrids as on screen: column 0 at the left, row words read from right to left, column words\n"
       "from row 0 down; \"·\" is a position without a cell.\n";
  for (const std::size_t i : {std::size_t{0}, std::size_t{10}, std::size_t{300}, levels.size() / 2, levels.size() - 1}) {
    if (i >= levels.size()) continue;
    const Level& l = levels[i];
    r << "\nLevel " << i + 1 << ": wheel " << U8(l.wheel) << ", words";
    for (const auto& w : l.layout.words) r << " " << U8(w.text) << (w.vertical ? " (down)" : " (across)");
    r << ", " << l.bonus.size() << " bonus words, difficulty " << l.difficulty << "\n\n```\n" << DrawGrid(l.layout) << "```\n";
  }
  std::ofstream(path) << r.str();
}

void WritePlotData(const std::string& path, const std::vector<Level>& levels) {
  std::ofstream out(path);
  out << "# level\tdifficulty\tletters\twords\tseason mean\n";
  char line[96];
  for (std::size_t i = 0; i < levels.size(); ++i) {
    const std::size_t s = i - i % kSeasonLength, e = std::min(levels.size(), s + kSeasonLength);
    double sum = 0;
    for (std::size_t k = s; k < e; ++k) sum += levels[k].difficulty;
    std::snprintf(line, sizeof line, "%zu\t%.3f\t%d\t%zu\t%.3f\n", i + 1, levels[i].difficulty, levels[i].letters,
                  levels[i].layout.words.size(), sum / static_cast<double>(e - s));
    out << line;
  }
}

bool ReadArgs(int argc, char** argv, Args& args) {
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string key = argv[i];
    const std::string val = argv[i + 1];
    if (key == "--dict") args.dict = val;
    else if (key == "--common") args.common = val;
    else if (key == "--frequency") args.frequency = val;
    else if (key == "--blocked") args.blocked = val;
    else if (key == "--core") args.core = val;
    else if (key == "--verbs") args.verbs = val;
    else if (key == "--spellings") args.spellings = val;
    else if (key == "--out") args.out = val;
    else if (key == "--report") args.report = val;
    else if (key == "--plot-data") args.plotData = val;
    else if (key == "--seed" || key == "--levels") {
      char* end = nullptr;
      const unsigned long long v = std::strtoull(val.c_str(), &end, 10);
      if (val.empty() || *end != '\0' || (key == "--levels" && (v < 1 || v > static_cast<unsigned long long>(kLevelCount)))) {
        std::cerr << "levelgen: bad value for " << key << ": " << val << "\n";
        return false;
      }
      if (key == "--seed") args.seed = v;
      else args.levels = static_cast<int>(v);
    } else {
      std::cerr << "levelgen: unknown option " << key << "\n";
      return false;
    }
  }
  if (args.dict.empty() || args.common.empty() || args.frequency.empty() || args.blocked.empty() || args.core.empty() ||
      args.verbs.empty() || args.spellings.empty() || args.out.empty()) {
    std::cerr << "usage: pellix_levelgen --dict FILE.dic --common WORDS.txt --frequency RANKED.txt --blocked FILE "
                 "--core FILE --verbs FILE --spellings FILE --out DB [--report FILE] [--plot-data FILE] [--seed N] [--levels N]\n";
    return false;
  }
  return true;
}

int Main(int argc, char** argv) {
  Args args;
  if (!ReadArgs(argc, argv, args)) return 2;
  const auto start = std::chrono::steady_clock::now();
  const auto dictWords = ReadList(args.dict, true);
  auto tesseract = ReadList(args.common, true);
  const auto ranked = ReadList(args.frequency, false);
  std::vector<std::pair<std::string, std::string>> blockedEntries, coreEntries;
  ContentLists lists;
  std::string error;
  if (!LoadWordFile(args.blocked, blockedEntries, error) || !LoadWordFile(args.core, coreEntries, error) ||
      !LoadVerbForms(args.verbs, lists.verbs, error) || !LoadSpellings(args.spellings, lists.spellings, error)) {
    std::cerr << "levelgen: " << error << "\n";
    return 1;
  }
  if (dictWords.empty() || tesseract.empty() || ranked.empty() || coreEntries.empty()) {
    std::cerr << "levelgen: a word list is empty or missing\n";
    return 1;
  }
  lists.blocked.insert(blockedEntries.begin(), blockedEntries.end());
  const auto& blocked = lists.blocked;
  std::unordered_set<std::u16string> core;
  for (const auto& [w, unused] : coreEntries) {
    core.insert(px::utf8::toU16(w));
    lists.core.insert(w);
    lists.typed.insert(w);
  }
  for (const auto& t : ranked) lists.typed.insert(U8(t));
  std::map<std::string, int> verbIds, spellingIds;

  std::vector<Word> words;
  std::unordered_map<std::u16string, int> index;
  for (const auto& t : dictWords) {
    if (t.size() < 2 || static_cast<int>(t.size()) > kMaxLetters) continue;
    Word w;
    w.text = t;
    w.bag = *MakeBag(t);
    w.core = core.count(t) > 0;
    const std::string u8 = U8(t);
    const auto b = blocked.find(u8);
    w.offensive = b != blocked.end() && b->second == kOffensive;
    w.bonus = (b == blocked.end() || !KeptFromBonus(b->second)) && !IsJoinedVerb(u8, lists.verbs);
    if (const auto v = lists.verbs.find(u8); v != lists.verbs.end()) {
      w.personal = v->second.personal;
      w.verb = verbIds.emplace(v->second.verb, static_cast<int>(verbIds.size())).first->second;
    }
    if (const auto sp = lists.spellings.find(u8); sp != lists.spellings.end()) {
      w.spelling = spellingIds.emplace(sp->second, static_cast<int>(spellingIds.size())).first->second;
    }
    w.function = FunctionWords().count(u8) > 0;
    index.emplace(t, static_cast<int>(words.size()));
    words.push_back(std::move(w));
  }
  // The word table, most common first: the subtitle list in its order, then core words it lacks,
  // then tesseract's words by how many inflected forms of them it lists.
  std::vector<int> table;
  std::unordered_set<int> listed;
  auto list = [&](const std::u16string& t) {
    const auto it = index.find(t);
    if (it == index.end() || blocked.count(U8(t)) || !listed.insert(it->second).second) return;
    table.push_back(it->second);
  };
  for (const auto& t : ranked) list(t);
  for (const auto& [w, unused] : coreEntries) list(px::utf8::toU16(w));
  std::vector<std::pair<std::size_t, std::u16string>> byFamily;
  for (const auto& t : tesseract) byFamily.emplace_back(Family(tesseract, t), t);
  std::stable_sort(byFamily.begin(), byFamily.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  for (const auto& [f, t] : byFamily) list(t);
  for (std::size_t i = 0; i < table.size(); ++i) {
    Word& w = words[static_cast<std::size_t>(table[i])];
    w.position = i + 1;
    w.commonness = Commonness(w.position, table.size());
    lists.typed.insert(U8(w.text));
  }
  // A bonus word is one a player types: a listed word or its plural.
  for (auto& w : words) w.bonus = w.bonus && IsTypedWord(U8(w.text), lists.typed);
  std::cerr << "levelgen: " << words.size() << " dictionary words, " << table.size() << " grid words, "
            << std::count_if(words.begin(), words.end(), [](const Word& w) { return w.core && w.position > 0; }) << " core\n";

  Generator gen(std::move(words), std::move(table), args);
  const auto levels = gen.Run();
  if (levels.empty()) return 1;
  std::vector<Level> daily;
  if (args.levels == kLevelCount) {
    daily = gen.RunDaily(static_cast<std::size_t>(kDailyLevels));
    if (daily.empty()) return 1;
  }

  std::vector<std::u16string> wordTable;
  for (const int i : gen.Table()) wordTable.push_back(gen.Words()[static_cast<std::size_t>(i)].text);
  // The shipped file is replaced only by a file that passed the validator.
  const std::string tmp = args.out + ".tmp";
  if (!WriteDatabase(tmp, levels, daily, wordTable, args.seed)) return 1;
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::cerr << "levelgen: wrote " << levels.size() << " levels in " << seconds << " s\n";
  if (!args.report.empty()) WriteReport(args.report, levels, daily, lists);
  if (!args.plotData.empty()) WritePlotData(args.plotData, levels);

  // Check the file just written with the game's decoding and the content rules the tests apply.
  std::vector<LevelRecord> records;
  std::vector<std::string> listedWords;
  if (!LoadLevelDatabase(tmp, records, listedWords, error)) {
    std::cerr << "levelgen: " << error << "\n";
    return 1;
  }
  const std::unordered_set<std::string> wordSet(listedWords.begin(), listedWords.end());
  std::unordered_set<std::string> dictSet;
  for (const auto& w : gen.Words()) dictSet.insert(U8(w.text));
  Options opt = ContentOptions(lists, listedWords);
  opt.expectedLevels = args.levels;
  opt.dictionary = &dictSet;
  const auto problems = ValidateLevels(records, wordSet, opt);
  for (std::size_t i = 0; i < problems.size() && i < 50; ++i) {
    std::cerr << "level " << problems[i].level << ": " << RuleName(problems[i].rule) << ": " << problems[i].detail << "\n";
  }
  std::cerr << "levelgen: " << problems.size() << " problems\n";
  std::size_t dailyProblems = 0;
  if (!daily.empty()) {
    std::vector<LevelRecord> days;
    if (!LoadLevelTable(tmp, "rt_daily", days, error)) {
      std::cerr << "levelgen: " << error << "\n";
      return 1;
    }
    Options dopt = DailyOptions(lists);
    dopt.dictionary = &dictSet;
    auto found = ValidateLevels(days, wordSet, dopt);
    for (const auto& p : DailyApart(days, records, listedWords)) found.push_back(p);
    for (std::size_t i = 0; i < found.size() && i < 50; ++i) {
      std::cerr << "day " << found[i].level << ": " << RuleName(found[i].rule) << ": " << found[i].detail << "\n";
    }
    dailyProblems = found.size();
    std::cerr << "levelgen: daily: " << dailyProblems << " problems\n";
  }
  if (!problems.empty() || dailyProblems > 0) {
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
