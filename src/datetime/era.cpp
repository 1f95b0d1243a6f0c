/*
 * Gets the era year and era name of a date by asking the platform's date formatter for one picture
 * at a time. Both text functions go through one helper, which checks the date first and turns a
 * failed call into the empty text; they then shorten the answer for a one-letter run. The thread's
 * locale is read anew on each call.
 */
#include "datetime/era.h"

#include <cstring>

#include "datetime/date_time_value.h"
#include "datetime/locale_format.h"
#include "platform/platform.h"

namespace {

// Bytes of the first character of a UTF-8 text, as the locale service gives its texts (1 for a
// byte that starts no character).
int utf8_character_length(const char* text, int length) {
  const auto lead = static_cast<unsigned char>(text[0]);
  const int expected = lead < 0xC2 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : lead < 0xF5 ? 4 : 1;
  // A sequence cut off by the end of the text counts as one byte, so the loop below stays inside
  // it.
  if (expected > length) return 1;
  for (int i = 1; i < expected; ++i)
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) return 1;
  return expected;
}

int alternate_calendar_text(std::uint16_t year, std::uint16_t month, std::uint16_t day,
                            const char* picture, EraText& text) {
  // Called only for its error: the result is dropped, but fields that form no date raise here.
  strict_day_number(year, month, day);
  os::SystemTime date{};
  date.year = year;
  date.month = month;
  date.day = day;
  int written = os::GetDateFormatA(os::GetThreadLocale(), os::DATE_USE_ALT_CALENDAR, &date, picture,
                                   text, sizeof text);
  if (written <= 0) {
    text[0] = '\0';
    return 0;
  }
  text[sizeof text - 1] = '\0';
  return static_cast<int>(std::strlen(text));
}

}  // namespace

os::EraDisplay thread_era_display() {
  const os::Lcid lcid = os::GetThreadLocale();
  if (os::primary_language_of(lcid) == 0)
    return os::era_display(system_locale.primary_language, system_locale.sub_language);
  return os::era_display(lcid);
}

int era_year_text(int count, std::uint16_t year, std::uint16_t month, std::uint16_t day,
                  EraText& text) {
  int length = alternate_calendar_text(year, month, day, count <= 2 ? "yy" : "yyyy", text);
  // The two-digit picture can give "05", which a single letter shows as "5".
  if (count == 1 && length > 0 && text[0] == '0') {
    std::memmove(text, text + 1, length);  // moves the NUL too
    --length;
  }
  return length;
}

int era_name_text(int count, std::uint16_t year, std::uint16_t month, std::uint16_t day,
                  EraText& text) {
  text[0] = '\0';
  if (count <= 0) return 0;
  int length = alternate_calendar_text(year, month, day, "gg", text);
  // One letter keeps only the first character, cut at its UTF-8 end so that no partial sequence is
  // left.
  if (count == 1 && length > 0 && os::era_display(os::GetThreadLocale()).name) {
    length = utf8_character_length(text, length);
    text[length] = '\0';
  }
  return length;
}
