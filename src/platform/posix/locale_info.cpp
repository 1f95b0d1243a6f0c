// GetLocaleInfoA from the C library's LC_TIME data of the locale.
#include "platform/posix/locale_info.h"

#include <langinfo.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#include <optional>
#include <string_view>

#include "platform/language.h"
#include "platform/posix/era_entry.h"
#include "platform/posix/locale_service.h"
#include "platform/posix/strftime_format.h"
#include "platform/posix/thread_locale.h"
#include "platform/posix/utf8.h"

namespace os {
namespace {

using posix::TextBuilder;

// A date format was made with an era's own format of the full year, for the day it was asked on.
bool day_bound_format_given = false;

// The format of the full era year (%EY): the own format of the era that covers today, in a
// UTF-8 locale (the C library keeps no wide form of it); empty for the built-in one.
std::string_view era_year_format(locale_t locale) {
  if (!posix::has_utf8_texts(locale)) return {};
  SystemTime today;
  GetLocalTime(&today);
  const char* era = posix::covering_era(locale, today.year, today.month, today.day);
  if (era == nullptr) return {};
  day_bound_format_given = true;
  return posix::era_format(era);
}

// The C library counts days from Sunday; the items 1..7 run from Monday.
nl_item day_item(nl_item first, std::uint32_t monday_based) {
  return first + static_cast<nl_item>(monday_based % 7);
}

// An item's text when it is UTF-8 as it stands: in a UTF-8 locale, or when it is ASCII alone,
// which every character set the C library's locales use writes as UTF-8 does (a byte below 0x80
// is never part of a longer character unless one began with a byte above it). Null otherwise.
const char* text_as_utf8(locale_t locale, nl_item narrow) {
  const char* text = nl_langinfo_l(narrow, locale);
  if (posix::has_utf8_texts(locale)) return text;
  for (const char* c = text; *c != '\0'; ++c)
    if (static_cast<unsigned char>(*c) >= 0x80) return nullptr;
  return text;
}

// A locale's time texts in UTF-8: as they stand where they are UTF-8 already, else from the wide
// form the C library keeps of each, encoded here (no character-set conversion module is needed).
class Utf8Texts {
 public:
  explicit Utf8Texts(locale_t locale) : locale_(locale) {}

  // An item by its narrow and its wide number. A text that does not fit is cut, and then no
  // longer parses as the format it was, which the callers' own checks find.
  std::string_view operator()(nl_item narrow, nl_item wide) {
    if (const char* text = text_as_utf8(locale_, narrow)) return text;
    char* room = scratch_[used_++ % std::size(scratch_)];
    TextBuilder out(room, sizeof scratch_[0]);
    posix::put_utf8(reinterpret_cast<const wchar_t*>(nl_langinfo_l(wide, locale_)), out);
    return out.text();
  }

 private:
  locale_t locale_;
  char scratch_[4][256];  // an item's value reads at most four texts at once
  unsigned used_ = 0;
};

// The items that are one text of the locale each (names and designators), by the numbers of its
// narrow and its wide form.
struct TextItem {
  nl_item narrow;
  nl_item wide;
};

std::optional<TextItem> text_item(std::uint32_t item) {
  if (item >= LOCALE_SABBREVMONTHNAME1 && item < LOCALE_SABBREVMONTHNAME1 + 12) {
    const auto month = static_cast<nl_item>(item - LOCALE_SABBREVMONTHNAME1);
    return TextItem{ABMON_1 + month, _NL_WABMON_1 + month};
  }
  if (item >= LOCALE_SMONTHNAME1 && item < LOCALE_SMONTHNAME1 + 12) {
    const auto month = static_cast<nl_item>(item - LOCALE_SMONTHNAME1);
    return TextItem{MON_1 + month, _NL_WMON_1 + month};
  }
  if (item >= LOCALE_SABBREVDAYNAME1 && item < LOCALE_SABBREVDAYNAME1 + 7) {
    const std::uint32_t day = item - LOCALE_SABBREVDAYNAME1 + 1;
    return TextItem{day_item(ABDAY_1, day), day_item(_NL_WABDAY_1, day)};
  }
  if (item >= LOCALE_SDAYNAME1 && item < LOCALE_SDAYNAME1 + 7) {
    const std::uint32_t day = item - LOCALE_SDAYNAME1 + 1;
    return TextItem{day_item(DAY_1, day), day_item(_NL_WDAY_1, day)};
  }
  if (item == LOCALE_S1159) return TextItem{AM_STR, _NL_WAM_STR};
  if (item == LOCALE_S2359) return TextItem{PM_STR, _NL_WPM_STR};
  return std::nullopt;
}

// The value of an item made from the locale's formats, written into `out`; false when the locale
// cannot give it.
bool format_item_value(locale_t locale, Lcid lcid, std::uint32_t item, TextBuilder& out) {
  Utf8Texts texts(locale);
  auto text = [&texts](nl_item narrow, nl_item wide) { return texts(narrow, wide); };
  auto d_fmt = [&] { return text(D_FMT, _NL_WD_FMT); };
  auto t_fmt = [&] { return text(T_FMT, _NL_WT_FMT); };
  if (item == LOCALE_SDATE) {
    char separator = posix::date_separator_of(d_fmt());
    if (separator == 0) return false;
    out.put(separator);
  } else if (item == LOCALE_STIME || item == LOCALE_ITLZERO) {
    char expanded[512];
    TextBuilder time_format(expanded, sizeof expanded);
    if (!posix::expand_time_format(t_fmt(), t_fmt(), text(T_FMT_AMPM, _NL_WT_FMT_AMPM),
                                   time_format))
      return false;
    char value = item == LOCALE_STIME ? posix::time_separator_of(time_format.text())
                                      : posix::hour_leading_zero_of(time_format.text());
    if (value == 0) return false;
    out.put(value);
  } else if (item == LOCALE_SSHORTDATE || item == LOCALE_SLONGDATE) {
    const std::string_view date_format = d_fmt();
    char separator = posix::date_separator_of(date_format);
    const bool era_tokens = era_display(lcid).year;
    std::string_view format =
        item == LOCALE_SSHORTDATE ? date_format : posix::date_part_of(text(D_T_FMT, _NL_WD_T_FMT));
    // Only a full era year of the format itself takes the era's own format (one inside %x is
    // written as the built-in tokens).
    const bool era_year = era_tokens && format.find("%EY") != std::string_view::npos;
    posix::PictureContext context{date_format, separator == 0 ? '/' : separator, era_tokens,
                                  era_year ? era_year_format(locale) : std::string_view()};
    if (format.empty() || !posix::convert_to_picture(format, context, out)) return false;
  } else {
    return false;
  }
  return true;
}

// The C locale's items, by item number, with their lengths: the values that locale_item makes from
// the C library's own C locale, as a test holds. Held in place (no pointers, so nothing to
// relocate at start-up), and answered without a search: this is every request's default locale.
struct CValue {
  std::uint8_t size = 0;  // 0: an item the locale does not give
  char text[15] = {};     // with its NUL, and zeros after it
};

constexpr auto c_values = [] {
  std::array<CValue, LOCALE_SABBREVMONTHNAME1 + 12> values{};
  auto set = [&values](std::uint32_t item, std::string_view text) {
    values[item].size = static_cast<std::uint8_t>(text.size());
    std::copy(text.begin(), text.end(), values[item].text);
  };
  constexpr std::string_view months[12] = {"January",   "February", "March",    "April",
                                           "May",       "June",     "July",     "August",
                                           "September", "October",  "November", "December"};
  constexpr std::string_view days[7] = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                        "Friday", "Saturday", "Sunday"};
  for (std::uint32_t i = 0; i < 12; ++i) {
    set(LOCALE_SMONTHNAME1 + i, months[i]);
    set(LOCALE_SABBREVMONTHNAME1 + i, months[i].substr(0, 3));
  }
  for (std::uint32_t i = 0; i < 7; ++i) {
    set(LOCALE_SDAYNAME1 + i, days[i]);
    set(LOCALE_SABBREVDAYNAME1 + i, days[i].substr(0, 3));
  }
  set(LOCALE_S1159, "AM");
  set(LOCALE_S2359, "PM");
  set(LOCALE_SDATE, "/");
  set(LOCALE_STIME, ":");
  set(LOCALE_ITLZERO, "1");
  set(LOCALE_SSHORTDATE, "MM/dd/yy");
  set(LOCALE_SLONGDATE, "ddd MMM d");
  return values;
}();

}  // namespace

namespace posix {

int locale_item(locale_t locale, Lcid lcid, std::uint32_t item, char* buffer, int size) {
  const std::optional<TextItem> plain = text_item(item);
  // Most items are one text that is UTF-8 as it stands: copied straight into the caller's
  // buffer, and only when it fits there, so that a failure leaves the buffer as it was.
  if (const char* text = plain ? text_as_utf8(locale, plain->narrow) : nullptr) {
    const std::size_t length = std::strlen(text);
    if (length >= static_cast<std::size_t>(size)) return 0;
    std::memcpy(buffer, text, length + 1);
    return static_cast<int>(length) + 1;
  }
  // Built aside, for the same reason. A value is at most 255 characters, as the Windows service
  // gives them: at most 1,020 bytes of UTF-8.
  char value[1024];
  TextBuilder out(value, std::min(static_cast<std::size_t>(size - 1), sizeof value));
  if (plain)
    put_utf8(reinterpret_cast<const wchar_t*>(nl_langinfo_l(plain->wide, locale)), out);
  else if (!format_item_value(locale, lcid, item, out))
    return 0;
  if (out.overflow()) return 0;
  const std::size_t length = out.text().size();
  std::memcpy(buffer, value, length);
  buffer[length] = '\0';
  return static_cast<int>(length) + 1;
}

}  // namespace posix

namespace {

// Kept out of GetLocaleInfoA, so that the C locale's answer saves no registers for it.
[[gnu::noinline]] int system_locale_item(Lcid lcid, std::uint32_t item, char* buffer, int size) {
  locale_t locale = posix::acquire_locale(lcid);
  if (locale == nullptr) return 0;
  int written = posix::locale_item(locale, lcid, item, buffer, size);
  posix::release_locale(locale);
  return written;
}

}  // namespace

bool date_formats_follow_day() { return day_bound_format_given; }

int GetLocaleInfoA(Lcid lcid, std::uint32_t item, char* buffer, int size) {
  if (buffer == nullptr || size <= 0) return 0;
  if ((lcid & 0xFFFF) != posix::lcid_invariant) return system_locale_item(lcid, item, buffer, size);
  // The C locale (the default of every process) needs no locale object and no conversion.
  if (item >= c_values.size() || c_values[item].size == 0) return 0;
  const CValue& value = c_values[item];
  if (value.size >= size) return 0;
  // Into a buffer that takes it, the whole entry: a copy of fixed size, which needs no call.
  if (static_cast<std::size_t>(size) >= sizeof value.text)
    std::memcpy(buffer, value.text, sizeof value.text);
  else
    std::memcpy(buffer, value.text, value.size + 1u);
  return value.size + 1;
}

}  // namespace os
