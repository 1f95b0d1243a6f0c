// The calling thread's locale, shared by the POSIX stand-ins of the locale service.
#pragma once

#include <locale.h>

#include "platform/platform.h"
#include "platform/posix/lcid_table.h"

namespace os::posix {

struct ThreadLocale {
  Lcid lcid = lcid_invariant;  // a thread starts in C, as a POSIX process does
  locale_t locale = nullptr;   // null: the C locale
  bool utf8_texts = false;     // asked once: every item query needs it
};
extern thread_local constinit ThreadLocale thread_locale;

// Whether a locale's date texts are UTF-8. Locales are loaded with their time category alone,
// which names its own character set: no other category is needed, for this or for any text.
// The thread's locale answers from its record.
bool has_utf8_texts(locale_t locale);

}  // namespace os::posix
