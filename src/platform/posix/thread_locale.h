// The calling thread's locale, shared by the POSIX stand-ins of the locale service.
#pragma once

#include <locale.h>

#include "platform/platform.h"
#include "platform/posix/lcid_table.h"

namespace os::posix {

struct ThreadLocale {
  Lcid lcid = lcid_invariant;  // a thread starts in C, as a POSIX process does
  locale_t locale = nullptr;   // null: the C locale
};
extern thread_local constinit ThreadLocale thread_locale;

// The locale object for an identifier: the thread's own when it is the thread's locale, else a
// new one that the caller frees with release_locale. Null when the locale is not installed.
locale_t acquire_locale(Lcid lcid);
void release_locale(locale_t locale);

// GetLocaleInfoA's answer from a locale object, for any locale (the C locale's is answered from
// constants without one).
int locale_item(locale_t locale, Lcid lcid, std::uint32_t item, char* buffer, int size);

}  // namespace os::posix
