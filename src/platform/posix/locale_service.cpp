// The user's default locale and the thread's locale, named the POSIX way and identified by
// Windows locale identifiers.
#include "platform/posix/locale_service.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/posix/lcid_table.h"
#include "platform/posix/library_memory.h"
#include "platform/posix/thread_locale.h"

namespace os::posix {
namespace {

// Longer names are no locale; none of them reaches the file system.
constexpr std::size_t max_locale_name = 64;

// The user's locale for formats, named as POSIX resolves LC_TIME; the environment does not
// change while the program runs, so it is read once (the program has one thread).
std::string_view user_locale_name() {
  static constinit std::string_view name;
  if (name.data() != nullptr) return name;
  name = "C";
  for (const char* variable : {"LC_ALL", "LC_TIME", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && *value != '\0') {
      name = value;
      break;
    }
  }
  return name;
}

bool is_safe_locale_name(std::string_view name) {
  return !name.empty() && name.size() <= max_locale_name &&
         name.find('/') == std::string_view::npos && name != "." && name != "..";
}

// A locale that is not installed is no locale; one that could not be loaded for want of memory
// is memory exhaustion. The C library reports some allocation failures inside its locale loader
// as a missing locale (ENOENT), so a locale that failed is asked for once more: a missing one
// fails again, one that lacked memory for a moment loads.
locale_t load_locale(const char* name) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    // The time category alone: the page's texts and formats, and their character set.
    locale_t locale = newlocale(LC_TIME_MASK, name, nullptr);
    if (locale != nullptr) return locale;
    if (errno == ENOMEM) {
      on_library_memory_exhaustion();
      return nullptr;
    }
  }
  return nullptr;
}

locale_t open_locale(std::string_view name) {
  if (!is_safe_locale_name(name)) return nullptr;
  char terminated[max_locale_name + 1];
  std::memcpy(terminated, name.data(), name.size());
  terminated[name.size()] = '\0';
  return load_locale(terminated);
}

// The user's default identifier maps back to the exact name it came from; others go through
// the table, the UTF-8 form first.
locale_t open_locale(Lcid lcid) {
  if (lcid == GetUserDefaultLCID()) return open_locale(user_locale_name());
  std::string_view name = locale_name_of_lcid(lcid);
  if (name.empty()) return nullptr;
  if (name == "C") return open_locale(name);
  char utf8[max_locale_name + 1];
  std::memcpy(utf8, name.data(), name.size());
  std::memcpy(utf8 + name.size(), ".UTF-8", 7);
  locale_t locale = open_locale(std::string_view(utf8));
  return locale != nullptr ? locale : open_locale(name);
}

}  // namespace

locale_t acquire_locale(Lcid lcid) {
  if (lcid == thread_locale.lcid) {
    if (thread_locale.locale != nullptr) return thread_locale.locale;
    return load_locale("C");
  }
  return open_locale(lcid);
}

void release_locale(locale_t locale) {
  if (locale != nullptr && locale != thread_locale.locale) freelocale(locale);
}

}  // namespace os::posix

namespace os {

using namespace posix;

Lcid GetUserDefaultLCID() {
  static constinit Lcid lcid = 0;  // no name maps to 0; read once, as the name is
  if (lcid == 0) lcid = lcid_of_locale_name(user_locale_name());
  return lcid;
}

bool SetThreadLocale(Lcid lcid) {
  locale_t locale = open_locale(lcid);
  if (locale == nullptr) return false;
  uselocale(locale);
  const bool utf8_texts = has_utf8_texts(locale);  // asked before the record names the locale
  if (thread_locale.locale != nullptr) freelocale(thread_locale.locale);
  thread_locale = {lcid, locale, utf8_texts};
  return true;
}

Lcid GetThreadLocale() { return thread_locale.lcid; }

}  // namespace os
