/*
 * Checks the conversions between calendar dates, times of day and DateTimeValue, a double whose
 * whole part counts days from 1899-12-30 and whose fraction is the time of day. One test walks the
 * full day range against a hand-carried calendar; the others pin known values, rejected fields,
 * values beyond the range, rounding and round trips from clock readings. Failures that raise are
 * observed through capture_raise, which hands back the class name and message.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "capture_raise.h"
#include "datetime/clock.h"
#include "datetime/date_time_value.h"

namespace {

// An independent calendar: walk forward one day at a time from 0001-01-01, carrying months and
// years by hand.
struct WalkingDate {
  int year = 1, month = 1, day = 1;
  void advance() {
    static const int lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The Gregorian rule: 1900 divides by 100 but not by 400 and is a common year, while 2000 is a
    // leap year.
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    int length = month == 2 && leap ? 29 : lengths[month - 1];
    if (++day > length) {
      day = 1;
      if (++month > 12) {
        month = 1;
        ++year;
      }
    }
  }
};

TEST(Calendar, EveryDayOfTheRangeAgreesWithAnIndependentWalk) {
  WalkingDate date;
  // Weekdays run from 1 for Sunday to 7 for Saturday, so the Monday start is 2.
  int expected_weekday = 2;  // 0001-01-01 was a Monday
  for (int number = first_day_number; number <= last_day_number; ++number) {
    DateTimeValue value = -1;
    ASSERT_TRUE(day_number_of(date.year, date.month, date.day, value))
        << date.year << "-" << date.month << "-" << date.day;
    ASSERT_EQ(value, number);
    CalendarDate split = split_date(value);
    ASSERT_EQ(split.year, date.year);
    ASSERT_EQ(split.month, date.month);
    ASSERT_EQ(split.day, date.day);
    ASSERT_EQ(day_of_week(value), expected_weekday) << number;
    // Wraps within 1 to 7: 6 gives 7, and 7 gives 1.
    expected_weekday = expected_weekday % 7 + 1;
    date.advance();
  }
  // The last step moves past 9999-12-31, so this proves that last_day_number is the final day of
  // year 9999.
  EXPECT_EQ(date.year, 10000);
}

TEST(Calendar, KnownDayNumbers) {
  DateTimeValue value = 0;
  EXPECT_TRUE(day_number_of(1899, 12, 30, value));
  EXPECT_EQ(value, 0);
  EXPECT_TRUE(day_number_of(1900, 1, 1, value));
  EXPECT_EQ(value, 2);
  EXPECT_TRUE(day_number_of(2024, 2, 29, value));
  EXPECT_EQ(value, 45351);
  EXPECT_EQ(day_of_week(0), 7);      // a Saturday
  EXPECT_EQ(day_of_week(45351), 5);  // a Thursday
  // Day -1 is 1899-12-29, a Friday; the weekday must not go wrong for negative numbers.
  EXPECT_EQ(day_of_week(-1), 6);
}

TEST(Calendar, FieldsOutsideTheRangeFormNoDate) {
  struct Case {
    int year, month, day;
  };
  for (Case c : {Case{2023, 2, 29}, Case{2024, 13, 1}, Case{2024, 0, 1}, Case{2024, 1, 0},
                 Case{2024, 4, 31}, Case{10000, 1, 1}, Case{0, 12, 31}, Case{1900, 2, 29}}) {
    // An arbitrary mark: a refused date must leave the caller's value untouched.
    DateTimeValue value = 123;
    EXPECT_FALSE(day_number_of(c.year, c.month, c.day, value)) << c.year << "-" << c.month;
    EXPECT_EQ(value, 123);
  }
  // The strict form raises where day_number_of returns false, and its message shows the fields
  // without padding.
  auto raised = capture_raise([] { strict_day_number(0, 0, 0); });
  ASSERT_TRUE(raised.has_value());
  EXPECT_EQ(raised->class_name, "EConvertError");
  EXPECT_EQ(raised->message, "0-0-0 is not a valid date specification");
  raised = capture_raise([] { strict_day_number(2023, 2, 29); });
  ASSERT_TRUE(raised.has_value());
  EXPECT_EQ(raised->message, "2023-2-29 is not a valid date specification");
}

TEST(Calendar, ValuesOutsideTheDateRange) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double infinity = std::numeric_limits<double>::infinity();
  struct Case {
    double value;
    int year, month, day;
  };
  // The fraction is cut toward zero: -693593.99 is still day -693593, which is 0001-01-01, and
  // -0.5 is day 0. One day lower, at -693594, the date becomes 0-0-0.
  for (Case c : {Case{-693594, 0, 0, 0}, Case{-693593.99, 1, 1, 1}, Case{-1e300, 0, 0, 0},
                 Case{nan, 0, 0, 0}, Case{2958466, 10000, 1, 1}, Case{-0.5, 1899, 12, 30}}) {
    CalendarDate date = split_date(c.value);
    EXPECT_EQ(date.year, c.year) << c.value;
    EXPECT_EQ(date.month, c.month) << c.value;
    EXPECT_EQ(date.day, c.day) << c.value;
  }
  // Huge values and infinities need no particular rendering, only a defined one.
  for (double value : {infinity, -infinity, 1e300, nan, 1e18}) {
    TimeOfDay time = split_time(value);
    EXPECT_LT(time.hour, 24);
    int weekday = day_of_week(value);
    EXPECT_GE(weekday, 1);
    EXPECT_LE(weekday, 7);
    EXPECT_LE(split_date(value).month, 12);
  }
}

TEST(Calendar, TimeOfDayRoundsToTheNearestMillisecondWithoutAdvancingTheDate) {
  // A time 0.4 ms short of midnight rounds up to 86,400,000 ms, which shows as 00:00:00.000 while
  // the date stays on the 29th.
  DateTimeValue almost_midnight = 45351 + (86'400'000 - 0.4) / 86'400'000;
  TimeOfDay time = split_time(almost_midnight);
  EXPECT_EQ(time.hour + time.minute + time.second + time.millisecond, 0);
  EXPECT_EQ(split_date(almost_midnight).day, 29);

  // In a negative value the fraction still counts forward from midnight: -1.25 is day -1 plus a
  // quarter day, not 18:00 on the day before.
  time = split_time(-1.25);  // 1899-12-29 06:00
  EXPECT_EQ(time.hour, 6);
  EXPECT_EQ(time.minute, 0);
  EXPECT_EQ(split_date(-1.25).day, 29);
  EXPECT_EQ(join_date_time(-1, 0.25), -1.25);
  // Only the whole part of the date and the size of the time's fraction count: -1.9 gives -1 and
  // 7.25 gives 0.25, joined away from zero as -1.25.
  EXPECT_EQ(join_date_time(-1.9, 7.25), -1.25);
  EXPECT_EQ(join_date_time(3.7, -0.5), 3.5);
}

// Every millisecond on the last day, where a double has the fewest bits left for the time;
// elsewhere a stride of 7 ms, which still meets every millisecond value of a second.
TEST(Calendar, ClockReadingsRoundTrip) {
  struct Day {
    ClockReading reading;
    std::uint32_t stride;
  };
  for (auto [reading, stride] : {Day{{9999, 12, 0, 31}, 1}, Day{{1, 1, 0, 1}, 7},
                                 Day{{2024, 2, 0, 29}, 7}, Day{{1899, 12, 0, 29}, 7}}) {
    for (std::uint32_t ms = 0; ms < 86'400'000; ms += stride) {
      // For ms = 45,296,789 these four lines give 12, 34, 56 and 789.
      reading.hour = static_cast<std::uint16_t>(ms / 3'600'000);
      reading.minute = static_cast<std::uint16_t>(ms / 60'000 % 60);
      reading.second = static_cast<std::uint16_t>(ms / 1'000 % 60);
      reading.milliseconds = static_cast<std::uint16_t>(ms % 1'000);
      DateTimeValue value = clock_reading_value(reading);
      CalendarDate date = split_date(value);
      TimeOfDay time = split_time(value);
      ASSERT_TRUE(date.year == reading.year && date.month == reading.month &&
                  date.day == reading.day && time.hour == reading.hour &&
                  time.minute == reading.minute && time.second == reading.second &&
                  time.millisecond == reading.milliseconds)
          << reading.year << "-" << reading.month << "-" << reading.day << " ms " << ms;
    }
  }
}

TEST(Calendar, ClockFieldsThatFormNoDateOrTimeCountAsZero) {
  // Date and time are judged separately: a bad date leaves only 06:00, or 0.25, and a bad time
  // leaves only day 45351.
  EXPECT_EQ(clock_reading_value({2023, 2, 0, 29, 6, 0, 0, 0}), 0.25);
  EXPECT_EQ(clock_reading_value({2024, 2, 0, 29, 24, 0, 0, 0}), 45351);
  EXPECT_EQ(clock_reading_value({2024, 2, 0, 29, 0, 0, 0, 1000}), 45351);
}

}  // namespace
