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

}  // namespace os::posix
