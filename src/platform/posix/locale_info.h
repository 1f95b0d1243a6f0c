// Locale items from the C library's LC_TIME data, as GetLocaleInfoA gives them.
#pragma once

#include <locale.h>

#include <cstdint>

#include "platform/platform.h"

namespace os::posix {

// GetLocaleInfoA's answer from a locale object, for any locale (the C locale's is answered from
// constants without one).
int locale_item(locale_t locale, Lcid lcid, std::uint32_t item, char* buffer, int size);

}  // namespace os::posix
