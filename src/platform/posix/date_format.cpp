// GetDateFormatA for the alternate calendar only: "gg" the era name, "yy" the year within the
// era (at least two digits), "yyyy" (at least four); in UTF-8. Eras from the C library's era
// data; for Korean locales, which have none, the Korean calendar's (Dangi).
#include <langinfo.h>
#include <time.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <iterator>
#include <string_view>

#include "platform/language.h"
#include "platform/posix/era_entry.h"
#include "platform/posix/locale_service.h"
#include "platform/posix/strftime_format.h"
#include "platform/posix/thread_locale.h"
#include "platform/posix/utf8.h"

namespace os {
namespace {

// The Korean alternate calendar counts years from the founding of Gojoseon (Dangi): 2333 years
// before the Common Era. The C library's Korean locales have no era data, so it is kept here.
constexpr int korean_era_offset = 2333;
constexpr std::string_view korean_era_name = "\xEB\x8B\xA8\xEA\xB8\xB0";  // 단기, in UTF-8

int korean_era_text(const SystemTime& date, std::string_view picture, char* buffer, int size) {
  const int year = date.year + korean_era_offset;
  int written = 0;
  if (picture == "gg")
    written = std::snprintf(buffer, static_cast<std::size_t>(size), "%.*s",
                            static_cast<int>(korean_era_name.size()), korean_era_name.data());
  else if (picture == "yy")
    written = std::snprintf(buffer, static_cast<std::size_t>(size), "%02d", year % 100);
  else if (picture == "yyyy")
    written = std::snprintf(buffer, static_cast<std::size_t>(size), "%04d", year);
  else
    return 0;
  return written > 0 && written < size ? written + 1 : 0;
}

int era_text(locale_t locale, const SystemTime& date, std::string_view picture, char* buffer,
             int size) {
  const wchar_t* conversion;
  int digits = 0;
  if (picture == "gg") {
    conversion = L"%EC";
  } else if (picture == "yy" || picture == "yyyy") {
    conversion = L"%Ey";
    digits = static_cast<int>(picture.size());
  } else {
    return 0;
  }
  if (posix::covering_era(locale, date.year, date.month, date.day) == nullptr) return 0;
  tm fields = {};
  fields.tm_year = date.year - 1900;
  fields.tm_mon = date.month - 1;
  fields.tm_mday = date.day;
  // The wide form, encoded as UTF-8: the same text whatever the locale's own character set.
  wchar_t text[64];
  if (wcsftime_l(text, std::size(text), conversion, &fields, locale) == 0) return 0;
  if (digits > 0) {
    int written = std::snprintf(buffer, static_cast<std::size_t>(size), "%0*ld", digits,
                                std::wcstol(text, nullptr, 10));
    return written > 0 && written < size ? written + 1 : 0;
  }
  posix::TextBuilder out(buffer, static_cast<std::size_t>(size - 1));
  posix::put_utf8(text, out);
  if (out.overflow()) return 0;
  buffer[out.text().size()] = '\0';
  return static_cast<int>(out.text().size()) + 1;
}

}  // namespace

int GetDateFormatA(Lcid lcid, std::uint32_t flags, const SystemTime* date, const char* picture,
                   char* buffer, int size) {
  if (flags != DATE_USE_ALT_CALENDAR || date == nullptr || picture == nullptr ||
      buffer == nullptr || size <= 0)
    return 0;
  locale_t locale = posix::acquire_locale(lcid);
  if (locale == nullptr) return 0;
  int written = primary_language_of(lcid) == lang_korean
                    ? korean_era_text(*date, picture, buffer, size)
                    : era_text(locale, *date, picture, buffer, size);
  posix::release_locale(locale);
  return written;
}

}  // namespace os
