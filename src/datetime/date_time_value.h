// A point in local time and the calendar arithmetic on it.
#pragma once

#include <cstdint>

// Whole part: days since 1899-12-30 (day 0), proleptic Gregorian, both directions. Fraction: the
// time of day; a negative value keeps its time in the absolute value of the fraction.
using DateTimeValue = double;

struct CalendarDate {
  std::uint16_t year;
  std::uint16_t month;
  std::uint16_t day;
};

struct TimeOfDay {
  std::uint16_t hour;
  std::uint16_t minute;
  std::uint16_t second;
  std::uint16_t millisecond;
};

constexpr std::int32_t first_day_number = -693593;  // 0001-01-01
constexpr std::int32_t last_day_number = 2958465;   // 9999-12-31

bool is_leap_year(std::uint16_t year);
int days_in_month(std::uint16_t year, std::uint16_t month);

// Fail (false) unless the fields form a date in 0001-01-01..9999-12-31.
bool day_number_of(std::uint16_t year, std::uint16_t month, std::uint16_t day,
                   DateTimeValue& result);
// As day_number_of, but raises the invalid-date conversion error.
DateTimeValue strict_day_number(std::uint16_t year, std::uint16_t month, std::uint16_t day);
// Fail unless hour < 24, minute < 60, second < 60 and millisecond < 1000.
bool day_fraction_of(std::uint16_t hour, std::uint16_t minute, std::uint16_t second,
                     std::uint16_t millisecond, DateTimeValue& result);
DateTimeValue join_date_time(DateTimeValue day_part, DateTimeValue time_part);

// All zero for values not greater than -693594 (and for NaN). Years past 65535 wrap; they need no
// particular rendering.
CalendarDate split_date(DateTimeValue value);
// The time of day rounded to the nearest millisecond; the date is not advanced.
TimeOfDay split_time(DateTimeValue value);
// 1 = Sunday .. 7 = Saturday.
int day_of_week(DateTimeValue value);
