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

// The item's value, at most 255 bytes, read into `text`; the default (cut to 255 bytes) when the
// query fails. The default may be the text's own value: a failed query writes nothing into it.
void query_locale_text(std::uint32_t locale_id, std::uint32_t item, std::string_view fallback,
                       ShortText& text);
// The first byte of a value of 1 to 3 bytes; the default otherwise.
char query_locale_char(std::uint32_t locale_id, std::uint32_t item, char fallback);
