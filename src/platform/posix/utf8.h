// UTF-8, which every text of the locale service is delivered in, whatever the locale's own
// character set: the C library keeps its time texts as wide characters too, and those encode as
// UTF-8 with no character-set conversion module.
#pragma once

#include <cwchar>

#include "platform/posix/strftime_format.h"

namespace os::posix {

// Appends a wide text as UTF-8; a value that is no character becomes U+FFFD.
void put_utf8(const wchar_t* text, TextBuilder& out);

}  // namespace os::posix
