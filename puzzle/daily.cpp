#include "puzzle/daily.h"

#include <algorithm>

#include "platform/utf8.h"

namespace pellix::daily {
namespace {

constexpr std::int64_t kMicrosPerDay = 86'400'000'000;
constexpr const char* kSolvedKey = "DailySolved";
constexpr const char* kStreakKey = "DailyStreak";
constexpr const char* kGridWordsKey = "DailyFinded";
constexpr const char* kBonusWordsKey = "DailyOtherWordsFinded";
constexpr const char* kFoundDateKey = "DailyFindedDate";

std::int64_t floorDiv(std::int64_t a, std::int64_t b) { return a / b - (a % b != 0 && (a < 0) != (b < 0) ? 1 : 0); }

std::int64_t dayOf(const px::DateTime& t) { return floorDiv(t.micros(), kMicrosPerDay); }

}  // namespace

std::int64_t iranDay(const px::DateTime& utc) { return dayOf(utc.addSeconds(kIranOffsetSeconds)); }

std::int64_t firstDay() {
  static const std::int64_t day = dayOf(*px::DateTime::make(2026, 3, 21));
  return day;
}

int levelOfDay(std::int64_t day, int setSize) {
  if (setSize < 1) return 0;
  const std::int64_t n = setSize;
  return static_cast<int>(((day - firstDay()) % n + n) % n) + 1;
}

std::string dateText(std::int64_t day) { return px::DateTime().addSeconds(static_cast<double>(day) * 86'400.0).toString().substr(0, 10); }

std::optional<std::int64_t> parseDate(const std::string& text) {
  if (text.size() != 10) return std::nullopt;
  const std::optional<px::DateTime> t = px::DateTime::parse(text + " 00:00:00");
  if (!t) return std::nullopt;
  return dayOf(*t);
}

bool solvedOn(const Streak& s, std::int64_t today) { return s.lastSolved && today <= *s.lastSolved; }

int shownStreak(const Streak& s, std::int64_t today) {
  if (!s.lastSolved) return 0;
  // Set back before the last solve, the streak stands as it was rather than as nonsense.
  return today - *s.lastSolved <= 1 ? s.count : 0;
}

Solve solve(const Streak& before, std::int64_t today) {
  Solve out;
  out.after = before;
  if (solvedOn(before, today)) return out;
  const bool inARow = before.lastSolved && *before.lastSolved == today - 1 && before.count > 0;
  out.after.count = inARow ? before.count + 1 : 1;
  out.after.lastSolved = today;
  out.coins = kSolveCoins;
  out.bonus = out.after.count % kStreakBonusEvery == 0 ? kStreakBonusCoins : 0;
  return out;
}

Streak load(px::Settings& settings) {
  Streak s;
  s.lastSolved = parseDate(settings.getString(kSolvedKey, ""));
  // A hand-edited count below 1 still counts the last solved day itself.
  s.count = s.lastSolved ? std::max(1, settings.getInt(kStreakKey, 0)) : 0;
  return s;
}

void store(px::Settings& settings, const Streak& s) {
  settings.setString(kSolvedKey, s.lastSolved ? dateText(*s.lastSolved) : std::string());
  settings.setInt(kStreakKey, s.count);
}

namespace {

// A save of another day goes as a whole when this day's first word is kept.
bool takeSaveFor(px::Settings& settings, std::int64_t day) {
  if (parseDate(settings.getString(kFoundDateKey, "")) == day) return true;
  settings.setString(kGridWordsKey, "");
  settings.setString(kBonusWordsKey, "");
  settings.setString(kFoundDateKey, dateText(day));
  return false;
}

}  // namespace

std::optional<std::vector<std::string>> savedGridWords(px::Settings& settings, std::int64_t day) {
  if (parseDate(settings.getString(kFoundDateKey, "")) != day) return std::nullopt;
  return px::utf8::split(settings.getString(kGridWordsKey, ""), "|");
}

void saveGridWords(px::Settings& settings, std::int64_t day, const std::vector<std::string>& words) {
  takeSaveFor(settings, day);
  std::string text;
  for (const auto& w : words) text += w + "|";
  settings.setString(kGridWordsKey, text);
}

std::string foundBonusWords(px::Settings& settings, std::int64_t day) {
  if (parseDate(settings.getString(kFoundDateKey, "")) != day) return "";
  return settings.getString(kBonusWordsKey, "");
}

void saveFoundBonusWords(px::Settings& settings, std::int64_t day, const std::string& words) {
  takeSaveFor(settings, day);
  settings.setString(kBonusWordsKey, words);
}

}  // namespace pellix::daily
