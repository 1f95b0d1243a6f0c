// GetDateFormatA for the alternate calendar only, from the C library's era data: "gg" the era
// name, "yy" the year within the era (at least two digits), "yyyy" (at least four).
#include <langinfo.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/posix/era_entry.h"
#include "platform/posix/thread_locale.h"

namespace os {
namespace {

bool has_covering_era(locale_t locale, const SystemTime& date) {
  // The C library keeps its era entries as consecutive NUL-terminated strings.
  auto count = static_cast<int>(
      reinterpret_cast<std::intptr_t>(nl_langinfo_l(_NL_TIME_ERA_NUM_ENTRIES, locale)));
  const char* entry = nl_langinfo_l(ERA, locale);
  for (int i = 0; i < count && *entry != '\0'; ++i, entry += std::strlen(entry) + 1)
    if (posix::era_covers(entry, date.year, date.month, date.day)) return true;
  return false;
}

int era_text(locale_t locale, const SystemTime& date, std::string_view picture, char* buffer,
             int size) {
  const char* conversion;
  int digits = 0;
  if (picture == "gg") {
    conversion = "%EC";
  } else if (picture == "yy" || picture == "yyyy") {
    conversion = "%Ey";
    digits = static_cast<int>(picture.size());
  } else {
    return 0;
  }
  if (!has_covering_era(locale, date)) return 0;
  tm fields = {};
  fields.tm_year = date.year - 1900;
  fields.tm_mon = date.month - 1;
  fields.tm_mday = date.day;
  char text[128];
  std::size_t length = strftime_l(text, sizeof text, conversion, &fields, locale);
  if (length == 0) return 0;
  int written = digits > 0 ? std::snprintf(buffer, static_cast<std::size_t>(size), "%0*ld", digits,
                                           std::strtol(text, nullptr, 10))
                           : std::snprintf(buffer, static_cast<std::size_t>(size), "%s", text);
  return written >= 0 && written < size ? written + 1 : 0;
}

}  // namespace

int GetDateFormatA(Lcid lcid, std::uint32_t flags, const SystemTime* date, const char* picture,
                   char* buffer, int size) {
  if (flags != DATE_USE_ALT_CALENDAR || date == nullptr || picture == nullptr ||
      buffer == nullptr || size <= 0)
    return 0;
  locale_t locale = posix::acquire_locale(lcid);
  if (locale == nullptr) return 0;
  int written = era_text(locale, *date, picture, buffer, size);
  posix::release_locale(locale);
  return written;
}

}  // namespace os
