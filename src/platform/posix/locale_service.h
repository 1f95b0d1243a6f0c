// Locale objects for identifiers, as the POSIX stand-ins of the locale service open them.
#pragma once

#include <locale.h>

#include "platform/platform.h"

namespace os::posix {

// The locale object for an identifier: the thread's own when it is the thread's locale, else a
// new one that the caller frees with release_locale. Null when the locale is not installed.
locale_t acquire_locale(Lcid lcid);
void release_locale(locale_t locale);

}  // namespace os::posix
