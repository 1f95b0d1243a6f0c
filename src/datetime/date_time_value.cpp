#include "datetime/date_time_value.h"

#include <cmath>

#include "datetime/convert_error.h"

namespace {

constexpr double ms_per_day = 86'400'000.0;

// Day numbers beyond this lie far past any 16-bit year; clamping keeps the integer arithmetic
// below defined for infinities and huge values.
constexpr double day_number_limit = 1e15;

// Toward zero, without the math library: doubles of 2^52 and more are whole already.
double truncate(double value) {
  return std::fabs(value) < 0x1p52 ? static_cast<double>(static_cast<std::int64_t>(value)) : value;
}

// Whole days of a value, toward zero, as an integer; NaN counts as day 0.
std::int64_t whole_days(DateTimeValue value) {
  if (std::isnan(value)) return 0;
  double days = truncate(value);
  if (days > day_number_limit) days = day_number_limit;
  if (days < -day_number_limit) days = -day_number_limit;
  return static_cast<std::int64_t>(days);
}

}  // namespace

bool is_leap_year(std::uint16_t year) {
  return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

int days_in_month(std::uint16_t year, std::uint16_t month) {
  static constexpr unsigned char lengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2 && is_leap_year(year)) return 29;
  return lengths[month - 1];
}

bool day_number_of(std::uint16_t year, std::uint16_t month, std::uint16_t day,
                   DateTimeValue& result) {
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 ||
      day > days_in_month(year, month))
    return false;
  // March-based year, so that the leap day comes last.
  std::int32_t m = month > 2 ? month - 3 : month + 9;
  std::int32_t y = month > 2 ? year : year - 1;
  std::int32_t c = y / 100;
  std::int32_t a = y - 100 * c;
  result = (146097 * c) / 4 + (1461 * a) / 4 + (153 * m + 2) / 5 + day - 693900;
  return true;
}

DateTimeValue strict_day_number(std::uint16_t year, std::uint16_t month, std::uint16_t day) {
  DateTimeValue result;
  if (!day_number_of(year, month, day, result)) raise_invalid_date(year, month, day);
  return result;
}

bool day_fraction_of(std::uint16_t hour, std::uint16_t minute, std::uint16_t second,
                     std::uint16_t millisecond, DateTimeValue& result) {
  if (hour >= 24 || minute >= 60 || second >= 60 || millisecond >= 1000) return false;
  result = (hour * 3'600'000.0 + minute * 60'000.0 + second * 1'000.0 + millisecond) / ms_per_day;
  return true;
}

DateTimeValue join_date_time(DateTimeValue day_part, DateTimeValue time_part) {
  double whole = truncate(day_part);
  double fraction = std::fabs(time_part - truncate(time_part));
  return day_part >= 0 ? whole + fraction : whole - fraction;
}

CalendarDate split_date(DateTimeValue value) {
  if (!(value > -693594)) return {0, 0, 0};
  // Days since 0000-03-01 of the proleptic calendar, split into 400-year eras of 146097 days.
  std::int64_t days = whole_days(value) + 693899;  // >= 306 here, so no negative division
  std::int64_t era = days / 146097;
  std::int64_t day_of_era = days - era * 146097;  // [0, 146096]
  std::int64_t year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) /
      365;  // [0, 399]
  std::int64_t day_of_year =
      day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);  // [0, 365]
  std::int64_t march_month = (5 * day_of_year + 2) / 153;                      // [0, 11], 0 = March
  std::int64_t day = day_of_year - (153 * march_month + 2) / 5 + 1;            // [1, 31]
  std::int64_t month = march_month < 10 ? march_month + 3 : march_month - 9;   // [1, 12]
  std::int64_t year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);
  return {static_cast<std::uint16_t>(year), static_cast<std::uint16_t>(month),
          static_cast<std::uint16_t>(day)};
}

TimeOfDay split_time(DateTimeValue value) {
  double t = value * ms_per_day;
  t = t >= 0 ? t + 0.5 : t - 0.5;
  // |trunc(t)| mod 86400000. Times past 2^62 ms (and NaN) have no time of day worth showing:
  // they show midnight.
  std::uint64_t n = 0;
  if (std::fabs(t) < 0x1p62) {
    auto whole = static_cast<std::int64_t>(t);
    n = static_cast<std::uint64_t>(whole < 0 ? -whole : whole) % 86'400'000;
  }
  return {static_cast<std::uint16_t>(n / 3'600'000),
          static_cast<std::uint16_t>(n % 3'600'000 / 60'000),
          static_cast<std::uint16_t>(n % 60'000 / 1'000), static_cast<std::uint16_t>(n % 1'000)};
}

int day_of_week(DateTimeValue value) {
  auto r = static_cast<int>((whole_days(value) - 1) % 7) + 1;
  return r <= 0 ? r + 7 : r;
}
