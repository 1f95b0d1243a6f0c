// The C library's era entries ("direction:offset:start:end:name:format"), as its locale data
// keeps them, read for the alternate-calendar stand-in.
#pragma once

#include <locale.h>

#include <string_view>

namespace os::posix {

// Whether the entry's span covers the date. A malformed entry covers nothing; any numbers,
// however large, are read without overflow.
bool era_covers(const char* entry, long year, long month, long day);

// The locale's era entry that covers the date, or null.
const char* covering_era(locale_t locale, long year, long month, long day);

// The entry's own format for the full era year (its last field, as "%EC%Ey年"), or empty.
std::string_view era_format(const char* entry);

}  // namespace os::posix
