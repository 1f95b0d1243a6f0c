// The locale settings that date-time rendering reads, and the process-wide record of them.
#pragma once

#include <cstdint>

#include "datetime/short_text.h"

// Constant-initialised with the built-in defaults.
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

extern constinit LocaleFormat default_locale_format;
extern constinit SystemLocale system_locale;
