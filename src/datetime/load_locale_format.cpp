#include "datetime/load_locale_format.h"

#include "datetime/clock.h"
#include "datetime/whole_number.h"
#include "platform/language.h"
#include "platform/platform.h"

namespace {

// Reads an item straight into the text: 255 bytes and the NUL. A failed query writes nothing,
// so the text keeps its value.
bool read_locale_text(std::uint32_t locale_id, std::uint32_t item, ShortText& text) {
  int n = os::GetLocaleInfoA(locale_id, item, text.room(), ShortText::capacity + 1);
  if (n <= 0) return false;
  text.set_size(static_cast<std::size_t>(n - 1));
  return true;
}

}  // namespace

void query_locale_text(std::uint32_t locale_id, std::uint32_t item, std::string_view fallback,
                       ShortText& text) {
  if (!read_locale_text(locale_id, item, text)) text = fallback;
}

char query_locale_char(std::uint32_t locale_id, std::uint32_t item, char fallback) {
  char buffer[4];
  return os::GetLocaleInfoA(locale_id, item, buffer, sizeof buffer) > 0 ? buffer[0] : fallback;
}

namespace {

// A setting from its item, or its fallback: a character, or a text.
void query_setting(std::uint32_t locale_id, std::uint32_t item, char fallback, char& field) {
  field = query_locale_char(locale_id, item, fallback);
}
void query_setting(std::uint32_t locale_id, std::uint32_t item, std::string_view fallback,
                   ShortText& field) {
  query_locale_text(locale_id, item, fallback, field);
}

}  // namespace

#define QUERY_SETTING(field, type, item, built_in, fallback) \
  query_setting(locale_id, item, fallback, format.field);

void fill_locale_format(std::uint32_t locale_id, LocaleFormat& format) {
  // Each name element is its own default: a failed query leaves it as it was.
  auto query_name = [locale_id](std::uint32_t item, ShortText& element) {
    read_locale_text(locale_id, item, element);
  };
  for (std::uint32_t month = 1; month <= 12; ++month) {
    query_name(os::LOCALE_SABBREVMONTHNAME1 + month - 1, format.month_abbreviations[month]);
    query_name(os::LOCALE_SMONTHNAME1 + month - 1, format.month_names[month]);
  }
  // Our days run from Sunday, the service's items from Monday.
  for (std::uint32_t element = 1; element <= 7; ++element) {
    std::uint32_t day_item = (element + 5) % 7 + 1;
    query_name(os::LOCALE_SABBREVDAYNAME1 + day_item - 1, format.day_abbreviations[element]);
    query_name(os::LOCALE_SDAYNAME1 + day_item - 1, format.day_names[element]);
  }
  LOCALE_FORMAT_SETTINGS(QUERY_SETTING)
  ShortText leading_zero;
  query_locale_text(locale_id, os::LOCALE_ITLZERO, hour_leading_zero_fallback, leading_zero);
  const TimePatterns& time =
      read_whole_number(leading_zero) != 0 ? time_patterns_with_zero : time_patterns_without_zero;
  format.short_time_pattern = time.short_pattern;
  format.long_time_pattern = time.long_pattern;
}
#undef QUERY_SETTING

void load_locale_format() {
  os::SetThreadLocale(os::GetUserDefaultLCID());  // on failure the thread keeps its locale

  system_locale = {0x0409, 9, 1};  // English (United States) unless the thread names a language
  os::Lcid thread_locale = os::GetThreadLocale();
  if ((thread_locale & 0xFFFF) != 0) {
    system_locale.locale_id = static_cast<std::int32_t>(thread_locale);
    system_locale.primary_language = os::primary_language_of(thread_locale);
    system_locale.sub_language = os::sub_language_of(thread_locale);
  }
  fill_locale_format(os::GetThreadLocale(), default_locale_format);
  // Date patterns made for the day they are read on.
  if (os::date_formats_follow_day())
    locale_format_day = static_cast<std::int32_t>(current_date_time());
}

std::int32_t locale_format_day = any_day;

void reload_locale_format(std::int32_t day) {
  fill_locale_format(os::GetThreadLocale(), default_locale_format);
  locale_format_day = day;
}
