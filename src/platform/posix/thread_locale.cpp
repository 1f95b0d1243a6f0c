// The thread's locale record, and the calls that only read it.
#include "platform/posix/thread_locale.h"

#include <langinfo.h>
#include <wchar.h>

#include <cstring>

namespace os::posix {
constinit thread_local ThreadLocale thread_locale;
}  // namespace os::posix

namespace os {

std::uint32_t GetConsoleOutputCP() {
  constexpr std::uint32_t utf8 = 65001;
  locale_t locale = posix::thread_locale.locale;
  if (locale == nullptr) return 0;
  return std::strcmp(nl_langinfo_l(CODESET, locale), "UTF-8") == 0 ? utf8 : 0;
}

// In the thread's locale, whose character set the locale texts come in.
int first_character_length(const char* text, int length) {
  mbstate_t state = {};
  std::size_t n = mbrtowc(nullptr, text, static_cast<std::size_t>(length), &state);
  return n == 0 || n > static_cast<std::size_t>(length) ? 1 : static_cast<int>(n);
}

}  // namespace os
