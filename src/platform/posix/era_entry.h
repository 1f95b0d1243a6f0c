// The C library's era entries ("direction:offset:start:end:name:format"), as its locale data
// keeps them, read for the alternate-calendar stand-in.
#pragma once

namespace os::posix {

// Whether the entry's span covers the date. A malformed entry covers nothing; any numbers,
// however large, are read without overflow.
bool era_covers(const char* entry, long year, long month, long day);

}  // namespace os::posix
