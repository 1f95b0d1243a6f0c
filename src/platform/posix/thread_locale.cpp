// The thread's locale record, and the calls that only read it.
#include "platform/posix/thread_locale.h"

#include <langinfo.h>

#include <cstdint>
#include <cstring>

namespace os::posix {

constinit thread_local ThreadLocale thread_locale;

bool has_utf8_texts(locale_t locale) {
  if (locale == thread_locale.locale) return thread_locale.utf8_texts;
  return std::strcmp(nl_langinfo_l(_NL_TIME_CODESET, locale), "UTF-8") == 0;
}

}  // namespace os::posix

namespace os {

std::uint32_t GetConsoleOutputCP() {
  constexpr std::uint32_t utf8 = 65001;
  return posix::thread_locale.utf8_texts ? utf8 : 0;
}

}  // namespace os
