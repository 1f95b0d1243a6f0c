// GetDateFormatA for the alternate calendar only, from the C library's era data: "gg" the era
// name, "yy" the year within the era (at least two digits), "yyyy" (at least four).
#include <langinfo.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/posix/thread_locale.h"

namespace os {
namespace {

struct EraDate {
  long year;
  long month;
  long day;
  long key() const { return (year * 100 + month) * 100 + day; }
};

// "yyyy/mm/dd" (the year may be negative), "+*" or "-*"; the end of the era's segment.
bool parse_era_date(const char*& at, EraDate& date, bool& open_ended) {
  open_ended = (at[0] == '+' || at[0] == '-') && at[1] == '*';
  if (open_ended) {
    date = {at[0] == '+' ? 1'000'000L : -1'000'000L, 1, 1};
    at += 2;
    return true;
  }
  char* end;
  date.year = std::strtol(at, &end, 10);
  if (*end != '/') return false;
  date.month = std::strtol(end + 1, &end, 10);
  if (*end != '/') return false;
  date.day = std::strtol(end + 1, &end, 10);
  at = end;
  return true;
}

// Whether the era entry "direction:offset:start:end:name:format" covers the date.
bool era_covers(const char* entry, const EraDate& date) {
  const char* at = std::strchr(entry, ':');
  if (at == nullptr || (at = std::strchr(at + 1, ':')) == nullptr) return false;
  ++at;
  EraDate start, end;
  bool open_ended;
  if (!parse_era_date(at, start, open_ended) || *at++ != ':') return false;
  if (!parse_era_date(at, end, open_ended) || *at != ':') return false;
  long low = start.key() < end.key() ? start.key() : end.key();
  long high = start.key() < end.key() ? end.key() : start.key();
  return low <= date.key() && date.key() <= high;
}

bool has_covering_era(locale_t locale, const EraDate& date) {
  // The C library keeps its era entries as consecutive NUL-terminated strings.
  auto count = static_cast<int>(
      reinterpret_cast<std::intptr_t>(nl_langinfo_l(_NL_TIME_ERA_NUM_ENTRIES, locale)));
  const char* entry = nl_langinfo_l(ERA, locale);
  for (int i = 0; i < count && *entry != '\0'; ++i, entry += std::strlen(entry) + 1)
    if (era_covers(entry, date)) return true;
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
  if (!has_covering_era(locale, {date.year, date.month, date.day})) return 0;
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
