#pragma once
// A local date and time: what the wall clock of the device shows, without a time zone.
// Stored as microseconds since 1970-01-01 00:00:00 on the same clock. The text form is
// "YYYY-MM-DD HH:MM:SS", the same on every device whatever its language settings.
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace px {

class DateTime {
 public:
  // 1970-01-01 00:00:00.
  constexpr DateTime() = default;

  // Nothing when the fields do not name a real date and time in years 1 to 9999.
  static std::optional<DateTime> make(int year, int month, int day, int hour = 0, int minute = 0,
                                      int second = 0, int microsecond = 0);
  // The machine's local time now.
  static DateTime systemNow();
  // How far the machine's local time is ahead of UTC now, in seconds (negative west of Greenwich).
  static int systemUtcOffsetSeconds();

  // "YYYY-MM-DD HH:MM:SS" (also with ".f" to ".ffffff"); nothing for any other text, including
  // surrounding spaces and dates that do not exist.
  static std::optional<DateTime> parse(std::string_view text);
  // "YYYY-MM-DD HH:MM:SS"; the fraction of the second is dropped.
  std::string toString() const;
  // The same with all six fraction digits, for logs and exact round trips.
  std::string toStringMicros() const;

  std::int64_t micros() const { return micros_; }
  int year() const;
  int month() const;   // 1..12
  int day() const;     // 1..31
  int hour() const;
  int minute() const;
  int second() const;
  int microsecond() const;

  // Seconds from this to other (negative when other is earlier).
  double secondsUntil(const DateTime& other) const;
  // Results are kept within years 1 to 9999, so they always have a text form.
  DateTime addSeconds(double seconds) const;
  DateTime addMinutes(double minutes) const { return addSeconds(minutes * 60.0); }
  DateTime addHours(double hours) const { return addSeconds(hours * 3600.0); }

  friend constexpr auto operator<=>(const DateTime&, const DateTime&) = default;

 private:
  constexpr explicit DateTime(std::int64_t micros) : micros_(micros) {}
  std::int64_t micros_ = 0;
};

// Seconds from b to a, with fractions.
double operator-(const DateTime& a, const DateTime& b);

}  // namespace px
