// The locale settings that date-time rendering reads, and the process-wide record of them.
#pragma once

#include <cstdint>
#include <string_view>

#include "datetime/short_text.h"
#include "platform/platform.h"

// The settings loading takes from the locale service, a row each, in the order they are read: the
// field, its type, the item it is read from, the built-in value the record holds until the locale
// is loaded, and the fallback loading puts in its place when the locale service cannot give the
// item. Built-in value and fallback differ on purpose: the first is the record's own, the second
// the service's default. A one-character field takes the first byte of a value of 1 to 3 bytes; a
// text, up to 255 bytes.
#define LOCALE_FORMAT_SETTINGS(X)                                                               \
  X(date_separator, char, os::LOCALE_SDATE, '-', '/')                                           \
  X(short_date_pattern, ShortText, os::LOCALE_SSHORTDATE, "d/m/y", "m/d/yy")                    \
  X(long_date_pattern, ShortText, os::LOCALE_SLONGDATE, "dd\" \"mmmm\" \"yyyy", "mmmm d, yyyy") \
  X(time_separator, char, os::LOCALE_STIME, ':', ':')                                           \
  X(am_text, ShortText, os::LOCALE_S1159, "AM", "AM")                                           \
  X(pm_text, ShortText, os::LOCALE_S2359, "PM", "PM")

// The time patterns, always on the 24-hour clock: only whether the hour has a leading zero comes
// from the locale (its item LOCALE_ITLZERO: "1" or "0", and "0" when the service cannot give it).
// The built-in ones have it.
struct TimePatterns {
  std::string_view short_pattern;
  std::string_view long_pattern;
};
constexpr TimePatterns time_patterns_without_zero = {"h:nn", "h:nn:ss"};
constexpr TimePatterns time_patterns_with_zero = {"hh:nn", "hh:nn:ss"};
constexpr std::string_view hour_leading_zero_fallback = "0";

// Constant-initialised with the built-in values, which the record holds until the locale is
// loaded. Loading replaces every field but the names: with the locale's item, or with the
// fallback. A name keeps its built-in value when the service cannot give it.
struct LocaleFormat {
#define LOCALE_FORMAT_FIELD(field, type, item, built_in, fallback) type field = built_in;
  LOCALE_FORMAT_SETTINGS(LOCALE_FORMAT_FIELD)
#undef LOCALE_FORMAT_FIELD
  ShortText short_time_pattern = time_patterns_with_zero.short_pattern;
  ShortText long_time_pattern = time_patterns_with_zero.long_pattern;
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

extern constinit LocaleFormat default_locale_format;
extern constinit SystemLocale system_locale;
