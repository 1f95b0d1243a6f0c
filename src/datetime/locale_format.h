// The locale settings that date-time rendering reads, and the process-wide record of them.
#pragma once

#include <cstdint>
#include <string_view>

#include "datetime/short_text.h"

// Constant-initialised with the built-in values, which the record holds until the locale is
// loaded. Loading replaces every field but the names: with the locale's item, or where the
// locale service cannot give it, with the fallback below. A name keeps its built-in value.
struct LocaleFormat {
  char date_separator = '-';
  char time_separator = ':';
  ShortText short_date_pattern = "d/m/y";
  ShortText long_date_pattern = "dd\" \"mmmm\" \"yyyy";
  ShortText am_text = "AM";
  ShortText pm_text = "PM";
  ShortText short_time_pattern = "hh:nn";
  ShortText long_time_pattern = "hh:nn:ss";
  // Index 1..12 and 1..7 (Sunday first); element 0 is unused and empty.
  ShortText month_abbreviations[13] = {"",    "Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  ShortText month_names[13] = {"",        "January",  "February", "March",  "April",
                               "May",     "June",     "July",     "August", "September",
                               "October", "November", "December"};
  ShortText day_abbreviations[8] = {"", "Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  ShortText day_names[8] = {"",          "Sunday",   "Monday", "Tuesday",
                            "Wednesday", "Thursday", "Friday", "Saturday"};
};

// The identity of the user's locale as recorded at start-up; zeros until then.
struct SystemLocale {
  std::int32_t locale_id = 0;         // recorded with the rest; only the language fields are read
  std::int32_t primary_language = 0;  // bits 0-9 of the identifier
  std::int32_t sub_language = 0;      // bits 10-15
};

// What loading puts in place of an item the locale service cannot give.
namespace locale_fallback {
constexpr char date_separator = '/';
constexpr char time_separator = ':';
constexpr std::string_view short_date_pattern = "m/d/yy";
constexpr std::string_view long_date_pattern = "mmmm d, yyyy";
constexpr std::string_view am_text = "AM";
constexpr std::string_view pm_text = "PM";
constexpr std::string_view hour_leading_zero = "0";  // no leading zero
}  // namespace locale_fallback

extern constinit LocaleFormat default_locale_format;
extern constinit SystemLocale system_locale;
