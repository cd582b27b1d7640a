#include "platform/datetime.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace px {
namespace {

using namespace std::chrono;

constexpr std::int64_t kMicrosPerSecond = 1'000'000;
constexpr std::int64_t kMicrosPerDay = 86'400 * kMicrosPerSecond;

constexpr std::int64_t daysFromCivil(int y, int m, int d) {
  return sys_days{year{y} / month{static_cast<unsigned>(m)} / day{static_cast<unsigned>(d)}}
      .time_since_epoch()
      .count();
}

// 0001-01-01 00:00:00 and 9999-12-31 23:59:59.999999.
constexpr std::int64_t kMinMicros = daysFromCivil(1, 1, 1) * kMicrosPerDay;
constexpr std::int64_t kMaxMicros = daysFromCivil(10000, 1, 1) * kMicrosPerDay - 1;

struct Fields {
  int year, month, day, hour, minute, second, micro;
};

Fields split(std::int64_t micros) {
  std::int64_t days = micros / kMicrosPerDay;
  std::int64_t rest = micros % kMicrosPerDay;
  if (rest < 0) {
    rest += kMicrosPerDay;
    --days;
  }
  const year_month_day ymd{sys_days{std::chrono::days{days}}};
  const std::int64_t secs = rest / kMicrosPerSecond;
  return {static_cast<int>(ymd.year()), static_cast<int>(static_cast<unsigned>(ymd.month())),
          static_cast<int>(static_cast<unsigned>(ymd.day())), static_cast<int>(secs / 3600),
          static_cast<int>(secs / 60 % 60), static_cast<int>(secs % 60),
          static_cast<int>(rest % kMicrosPerSecond)};
}

// Reads exactly n ASCII digits at text[at].
bool digits(std::string_view text, std::size_t at, std::size_t n, int& out) {
  if (at + n > text.size()) return false;
  out = 0;
  for (std::size_t i = at; i < at + n; ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return false;
    out = out * 10 + (c - '0');
  }
  return true;
}

}  // namespace

std::optional<DateTime> DateTime::make(int y, int mo, int d, int h, int mi, int s, int us) {
  if (y < 1 || y > 9999 || mo < 1 || mo > 12 || d < 1 || d > 31) return std::nullopt;
  if (h < 0 || h > 23 || mi < 0 || mi > 59 || s < 0 || s > 59 || us < 0 || us >= kMicrosPerSecond)
    return std::nullopt;
  // Spelled out: inside DateTime, year() and the like name the member functions.
  const std::chrono::year_month_day ymd{std::chrono::year{y}, std::chrono::month{static_cast<unsigned>(mo)},
                                        std::chrono::day{static_cast<unsigned>(d)}};
  if (!ymd.ok()) return std::nullopt;
  const std::int64_t secs = daysFromCivil(y, mo, d) * 86'400 + h * 3600 + mi * 60 + s;
  return DateTime(secs * kMicrosPerSecond + us);
}

DateTime DateTime::systemNow() {
  const auto now = system_clock::now();
  const auto whole = floor<seconds>(now);
  const std::time_t t = system_clock::to_time_t(whole);
  std::tm local{};
  if (!localtime_r(&t, &local)) return DateTime(duration_cast<microseconds>(now.time_since_epoch()).count());
  const int us = static_cast<int>(duration_cast<microseconds>(now - whole).count());
  // A leap second shows as :60 on some systems; hold it at :59.
  const int sec = local.tm_sec > 59 ? 59 : local.tm_sec;
  auto dt = make(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, sec, us);
  return dt ? *dt : DateTime();
}

int DateTime::systemUtcOffsetSeconds() {
  const std::time_t t = system_clock::to_time_t(system_clock::now());
  std::tm local{};
  if (!localtime_r(&t, &local)) return 0;
  return static_cast<int>(local.tm_gmtoff);
}

std::optional<DateTime> DateTime::parse(std::string_view text) {
  // YYYY-MM-DD HH:MM:SS[.f...]
  int y, mo, d, h, mi, s;
  if (text.size() < 19) return std::nullopt;
  if (!digits(text, 0, 4, y) || text[4] != '-' || !digits(text, 5, 2, mo) || text[7] != '-' ||
      !digits(text, 8, 2, d) || text[10] != ' ' || !digits(text, 11, 2, h) || text[13] != ':' ||
      !digits(text, 14, 2, mi) || text[16] != ':' || !digits(text, 17, 2, s))
    return std::nullopt;
  int us = 0;
  if (text.size() > 19) {
    const std::size_t n = text.size() - 20;
    if (text[19] != '.' || n < 1 || n > 6) return std::nullopt;
    int frac;
    if (!digits(text, 20, n, frac)) return std::nullopt;
    for (std::size_t i = n; i < 6; ++i) frac *= 10;
    us = frac;
  }
  return make(y, mo, d, h, mi, s, us);
}

std::string DateTime::toString() const {
  const Fields f = split(micros_);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", f.year, f.month, f.day, f.hour,
                f.minute, f.second);
  return buf;
}

std::string DateTime::toStringMicros() const {
  char buf[16];
  std::snprintf(buf, sizeof buf, ".%06d", split(micros_).micro);
  return toString() + buf;
}

int DateTime::year() const { return split(micros_).year; }
int DateTime::month() const { return split(micros_).month; }
int DateTime::day() const { return split(micros_).day; }
int DateTime::hour() const { return split(micros_).hour; }
int DateTime::minute() const { return split(micros_).minute; }
int DateTime::second() const { return split(micros_).second; }
int DateTime::microsecond() const { return split(micros_).micro; }

double DateTime::secondsUntil(const DateTime& other) const { return other - *this; }

DateTime DateTime::addSeconds(double seconds) const {
  if (std::isnan(seconds)) return *this;
  const double target = static_cast<double>(micros_) + seconds * static_cast<double>(kMicrosPerSecond);
  if (target <= static_cast<double>(kMinMicros)) return DateTime(kMinMicros);
  if (target >= static_cast<double>(kMaxMicros)) return DateTime(kMaxMicros);
  // Add the rounded offset rather than rounding the sum, so small steps stay exact.
  const double offset = std::round(seconds * static_cast<double>(kMicrosPerSecond));
  const std::int64_t result = micros_ + static_cast<std::int64_t>(offset);
  return DateTime(result < kMinMicros ? kMinMicros : result > kMaxMicros ? kMaxMicros : result);
}

double operator-(const DateTime& a, const DateTime& b) {
  // Whole seconds and the rest apart, so large spans keep their microseconds.
  const std::int64_t diff = a.micros() - b.micros();
  return static_cast<double>(diff / kMicrosPerSecond) +
         static_cast<double>(diff % kMicrosPerSecond) / static_cast<double>(kMicrosPerSecond);
}

}  // namespace px
