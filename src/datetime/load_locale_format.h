// Filling the locale settings from the operating system's locale service. A query that fails is
// no error: the item's default takes its place.
#pragma once

#include <climits>
#include <cstdint>
#include <string_view>

#include "datetime/date_time_value.h"
#include "datetime/locale_format.h"

// Makes the user's locale the thread's, records it in system_locale and fills
// default_locale_format from it.
void load_locale_format();

// The day whose era default_locale_format's date patterns were made for, where the locale's
// patterns follow its eras (an era may write its first year in a way of its own); any_day where
// they are the same every day.
constexpr std::int32_t any_day = INT32_MIN;
extern std::int32_t locale_format_day;
void reload_locale_format(std::int32_t day);
// Before a date is written with default_locale_format: a process that lives past the day it
// loaded the format on gets the patterns of the date's own day. Inline, as every page calls it.
inline void keep_locale_format_for(DateTimeValue now) {
  const auto day = static_cast<std::int32_t>(now);
  if (locale_format_day != any_day && day != locale_format_day) reload_locale_format(day);
}

// Writes every field of the record from the locale's items; each name keeps its current value
// when its query fails.
void fill_locale_format(std::uint32_t locale_id, LocaleFormat& format);

// The item's value, at most 255 bytes, read into `text`; the default (cut to 255 bytes) when the
// query fails. The default may be the text's own value: a failed query writes nothing into it.
void query_locale_text(std::uint32_t locale_id, std::uint32_t item, std::string_view fallback,
                       ShortText& text);
// The first byte of a value of 1 to 3 bytes; the default otherwise.
char query_locale_char(std::uint32_t locale_id, std::uint32_t item, char fallback);
