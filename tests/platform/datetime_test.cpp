#include "platform/datetime.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace {

using px::DateTime;

DateTime at(const char* text) {
  auto t = DateTime::parse(text);
  EXPECT_TRUE(t.has_value()) << text;
  return t.value_or(DateTime());
}

TEST(DateTimeTest, TextRoundTrip) {
  for (const char* text : {"2026-12-23 09:40:41", "0001-01-01 00:00:00", "9999-12-31 23:59:59",
                           "2024-02-29 12:00:00", "2000-02-29 00:00:00", "1969-12-31 23:59:59"}) {
    EXPECT_EQ(at(text).toString(), text);
  }
  const DateTime t = at("2026-12-23 09:40:41.25");
  EXPECT_EQ(t.microsecond(), 250000);
  EXPECT_EQ(t.toString(), "2026-12-23 09:40:41");
  EXPECT_EQ(t.toStringMicros(), "2026-12-23 09:40:41.250000");
  EXPECT_EQ(DateTime::parse(t.toStringMicros()), t);
  EXPECT_EQ(at("1969-12-31 23:59:59.999999").toStringMicros(), "1969-12-31 23:59:59.999999");
}

TEST(DateTimeTest, FieldsOfAParsedDate) {
  const DateTime t = at("2026-03-01 07:05:09.000001");
  EXPECT_EQ(t.year(), 2026);
  EXPECT_EQ(t.month(), 3);
  EXPECT_EQ(t.day(), 1);
  EXPECT_EQ(t.hour(), 7);
  EXPECT_EQ(t.minute(), 5);
  EXPECT_EQ(t.second(), 9);
  EXPECT_EQ(t.microsecond(), 1);
  EXPECT_EQ(DateTime::make(2026, 3, 1, 7, 5, 9, 1), t);
}

TEST(DateTimeTest, RejectsTextThatIsNotARealDateAndTime) {
  for (const char* text : {
           "0", "", " ", "25:00", "2026-12-23", "2026-12-23 09:40",
           "2026-02-30 10:00:00",    // no such day
           "2025-02-29 10:00:00",    // not a leap year
           "1900-02-29 10:00:00",    // century, not a leap year
           "2026-13-01 10:00:00", "2026-00-10 10:00:00", "2026-04-31 10:00:00", "2026-01-00 10:00:00",
           "0000-01-01 00:00:00",
           "2026-12-23 24:00:00", "2026-12-23 10:60:00", "2026-12-23 10:00:60",
           "2026-12-23 09:40:41 ",   // trailing junk
           " 2026-12-23 09:40:41", "2026-12-23 09:40:41x", "2026-12-23 09:40:41.", "2026-12-23 09:40:41.1234567",
           "2026-12-23 09:40:41.12a", "2026-12-23T09:40:41", "2026/12/23 09:40:41", "12/23/2026 9:40:41 AM",
           "+026-12-23 09:40:41", "2026-1-23 09:40:41", "2026-12-23 9:40:41", "٢٠٢٦-١٢-٢٣ ٠٩:٤٠:٤١",
       }) {
    EXPECT_FALSE(DateTime::parse(text).has_value()) << '"' << text << '"';
  }
  EXPECT_FALSE(DateTime::parse(std::string("2026-12-23 09:40:41\0", 20)).has_value());
  EXPECT_FALSE(DateTime::make(2026, 2, 29).has_value());
}

TEST(DateTimeTest, DifferencesInSecondsWithFractions) {
  // Across a month end, a year end and a leap day.
  EXPECT_DOUBLE_EQ(at("2026-01-31 23:59:59.5") - at("2026-01-31 23:59:58"), 1.5);
  EXPECT_DOUBLE_EQ(at("2026-02-01 00:00:00.25") - at("2026-01-31 23:59:59.75"), 0.5);
  EXPECT_DOUBLE_EQ(at("2026-12-31 23:59:59").secondsUntil(at("2027-01-01 00:00:01.5")), 2.5);
  EXPECT_DOUBLE_EQ(at("2024-03-01 00:00:00") - at("2024-02-28 00:00:00"), 2 * 86400.0);
  EXPECT_DOUBLE_EQ(at("2026-03-01 00:00:00") - at("2026-02-28 00:00:00"), 86400.0);
  EXPECT_DOUBLE_EQ(at("2026-12-23 09:40:41") - at("2026-12-24 09:40:41"), -86400.0);
  // Microseconds survive a span of millennia.
  EXPECT_DOUBLE_EQ(at("9999-12-31 23:59:59.000001") - at("9999-12-31 23:59:59"), 1e-6);
  EXPECT_NEAR(at("9999-01-01 00:00:00.000001") - at("0001-01-01 00:00:00"), 315506361600.000001, 1e-5);
}

TEST(DateTimeTest, AddingTimeCrossesCalendarEnds) {
  EXPECT_EQ(at("2026-12-31 23:00:00").addHours(24).toString(), "2027-01-01 23:00:00");
  EXPECT_EQ(at("2024-02-28 12:00:00").addHours(24).toString(), "2024-02-29 12:00:00");
  EXPECT_EQ(at("2026-03-01 00:00:00").addSeconds(-0.5).toStringMicros(), "2026-02-28 23:59:59.500000");
  EXPECT_EQ(at("2026-12-23 09:40:41").addMinutes(90).toString(), "2026-12-23 11:10:41");
  const DateTime t = at("2026-05-05 05:05:05");
  EXPECT_DOUBLE_EQ(t.secondsUntil(t.addSeconds(7199.5)), 7199.5);
  // Far steps stop at the ends of the readable range instead of overflowing.
  EXPECT_EQ(t.addSeconds(1e30).toString(), "9999-12-31 23:59:59");
  EXPECT_EQ(t.addHours(-1e20).toString(), "0001-01-01 00:00:00");
  EXPECT_EQ(t.addSeconds(std::numeric_limits<double>::quiet_NaN()), t);
}

TEST(DateTimeTest, Ordering) {
  EXPECT_LT(at("2026-12-23 09:40:41"), at("2026-12-23 09:40:41.000001"));
  EXPECT_GT(at("2027-01-01 00:00:00"), at("2026-12-31 23:59:59.999999"));
  EXPECT_EQ(at("2026-12-23 09:40:41.5"), at("2026-12-23 09:40:41.500"));
}

TEST(DateTimeTest, SystemNowIsAPlausibleLocalTime) {
  const DateTime a = DateTime::systemNow();
  const DateTime b = DateTime::systemNow();
  EXPECT_LE(a, b);
  EXPECT_GE(a.year(), 2024);
  EXPECT_EQ(DateTime::parse(a.toString()).has_value(), true);
}

}  // namespace
