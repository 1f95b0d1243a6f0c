// Filling the locale settings from the operating system's locale service. A query that fails is
// no error: the item's default takes its place.
#pragma once

#include <cstdint>
#include <string_view>

#include "datetime/locale_format.h"

// Makes the user's locale the thread's, records it in system_locale and fills
// default_locale_format from it.
void load_locale_format();

// Writes every field of the record from the locale's items; each name keeps its current value
// when its query fails.
void fill_locale_format(std::uint32_t locale_id, LocaleFormat& format);

// At most 255 bytes; the default (cut to 255 bytes) when the query fails.
ShortText query_locale_text(std::uint32_t locale_id, std::uint32_t item, std::string_view fallback);
// The first byte of a value of 1 to 3 bytes; the default otherwise.
char query_locale_char(std::uint32_t locale_id, std::uint32_t item, char fallback);
