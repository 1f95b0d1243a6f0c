/*
 * Turns a date-time value into text by walking a pattern from left to right. The value is split
 * into date, time and weekday once; expand then copies quoted text, substitutes separators and
 * am/pm markers, and hands runs of one repeated token to counted_run, which picks the rendering by
 * the run's length. Some runs, such as "c" or "t", call expand again on a pattern of the locale
 * record, one level deep. Output gathers in a fixed buffer that holds at most 255 bytes of text,
 * and is read out once expansion is done.
 */
#include "datetime/format_date_time.h"

#include <algorithm>
#include <cstring>

#include "datetime/convert_error.h"
#include "datetime/era.h"
#include "platform/ascii.h"

namespace {

enum class Context { date, time };

using os::ascii_upper;

// `marker` must be in upper case, since only the text is folded, and `at` must not exceed the
// text's size, or the unsigned subtraction wraps.
bool starts_with_ignoring_case(std::string_view text, std::size_t at, std::string_view marker) {
  if (text.size() - at < marker.size()) return false;
  for (std::size_t i = 0; i < marker.size(); ++i)
    if (ascii_upper(text[at + i]) != marker[i]) return false;
  return true;
}

// The marker that starts at `at`, or 0; the order matters, "AMPM" before "AM/PM".
std::size_t am_pm_marker_length(std::string_view pattern, std::size_t at) {
  if (starts_with_ignoring_case(pattern, at, "AMPM")) return 4;
  if (starts_with_ignoring_case(pattern, at, "AM/PM")) return 5;
  if (starts_with_ignoring_case(pattern, at, "A/P")) return 3;
  return 0;
}

// The closing quote of a quoted section opening at `at`, or the end of the pattern.
std::size_t closing_quote(std::string_view pattern, std::size_t at) {
  // Without a partner quote, find gives npos, which min turns into the pattern's size; callers
  // then step to size + 1, which still ends their loops.
  return std::min(pattern.find(pattern[at], at + 1), pattern.size());
}

// Tokens that are gathered into runs. counted_run has no default case, so a token added here
// without a case there would vanish from the output.
bool is_counted_token(char token) {
  switch (token) {
    case ' ':
    case 'C':
    case 'D':
    case 'E':
    case 'G':
    case 'H':
    case 'M':
    case 'N':
    case 'S':
    case 'T':
    case 'Y':
    case 'Z':
      return true;
    default:
      return false;
  }
}

// Quoted sections are skipped, so an "a/p" inside quotes does not switch the clock.
bool uses_twelve_hour_clock(std::string_view pattern) {
  for (std::size_t i = 0; i < pattern.size();) {
    char c = pattern[i];
    if (c == '\'' || c == '"') {
      i = closing_quote(pattern, i) + 1;
    } else {
      if (ascii_upper(c) == 'A' && am_pm_marker_length(pattern, i) != 0) return true;
      ++i;
    }
  }
  return false;
}

class Formatter {
 public:
  // `format` is kept by reference and must outlive the formatter.
  Formatter(DateTimeValue value, const LocaleFormat& format)
      : format_(format),
        date_(split_date(value)),
        time_(split_time(value)),
        day_of_week_(day_of_week(value)) {}

  void expand(std::string_view pattern, int depth, Context context);

  // Up to the first NUL, which a separator may have put there.
  ShortText result() const {
    return ShortText(std::string_view(buffer_, std::find(buffer_, buffer_ + used_, '\0')));
  }

 private:
  void append(const char* text, std::size_t length) {
    // A piece goes in whole or not at all; later pieces that fit still go in.
    if (used_ + length < sizeof buffer_) {
      std::memcpy(buffer_ + used_, text, length);
      used_ += length;
    }
  }
  void append(std::string_view text) { append(text.data(), text.size()); }
  void append(char c) {
    if (used_ + 1 < sizeof buffer_) buffer_[used_++] = c;
  }
  void append_number(unsigned number, int digits);
  void append_era(char token, std::string_view run);
  void counted_run(char token, std::string_view run, int depth, Context context,
                   std::string_view pattern, char previous_token);

  const LocaleFormat& format_;
  CalendarDate date_;
  TimeOfDay time_;
  int day_of_week_;
  // Set at the first era letter, so a pattern without one never asks for the era display, and
  // later letters reuse the answer.
  bool era_classified_ = false;
  os::EraDisplay era_{};
  char buffer_[256];
  std::size_t used_ = 0;
};

void Formatter::append_number(unsigned number, int digits) {
  // Nearly every number of a date line (day, month, two-digit year, time) has one or two digits.
  if (number < 100 && digits <= 2) {
    const bool two = number >= 10 || digits == 2;
    if (used_ + 1 + two >= sizeof buffer_) return;  // a piece goes in whole or not at all
    if (two) buffer_[used_++] = static_cast<char>('0' + number / 10);
    buffer_[used_++] = static_cast<char>('0' + number % 10);
    return;
  }
  // Written from the right straight into the buffer, with leading zeros up to `digits`.
  std::size_t length = 1;
  for (unsigned rest = number / 10; rest != 0; rest /= 10) ++length;
  // For 7 with 3 digits the length grows from 1 to 3, and the loop below writes 7, 0, 0 from the
  // right: "007".
  length = std::max(length, static_cast<std::size_t>(digits));
  if (used_ + length >= sizeof buffer_) return;  // a piece goes in whole or not at all
  for (std::size_t i = length; i-- > 0; number /= 10)
    buffer_[used_ + i] = static_cast<char>('0' + number % 10);
  used_ += length;
}

void Formatter::append_era(char token, std::string_view run) {
  if (!era_classified_) {
    era_ = thread_era_display();
    era_classified_ = true;
  }
  int count = static_cast<int>(run.size());
  EraText text;
  if (token == 'E' && era_.year) {
    append(text, era_year_text(count, date_.year, date_.month, date_.day, text));
  } else if (token == 'G' && era_.name) {
    append(text, era_name_text(count, date_.year, date_.month, date_.day, text));
  } else {
    append(run[0]);  // as written, once
  }
}

void Formatter::expand(std::string_view pattern, int depth, Context context) {
  // This also bounds the recursion: a short date pattern that itself contains "c" would otherwise
  // expand itself without end.
  if (depth > 1) return;  // an included pattern includes nothing further
  // Changed only by counted runs, so the colon in "h:mm" leaves 'H' in place and "mm" means
  // minutes. A blank is a counted run too, so "h mm" in a date context gives the month.
  char previous_token = ' ';

  // Every slice below lies inside the pattern; taken without substr, which could throw.
  auto slice = [&pattern](std::size_t at, std::size_t length) {
    return std::string_view(pattern.data() + at, length);
  };
  for (std::size_t i = 0; i < pattern.size();) {
    const char c = pattern[i];
    const char token = ascii_upper(c);
    if (c == '\'' || c == '"') {
      std::size_t close = closing_quote(pattern, i);
      append(slice(i + 1, close - (i + 1)));
      i = close + 1;
    } else if (token == 'A') {
      std::size_t length = am_pm_marker_length(pattern, i);
      const bool morning = time_.hour < 12;
      if (length == 4) {
        append(morning ? format_.am_text : format_.pm_text);
      } else if (length == 5) {
        // The marker's own letters are copied, which keeps their case: "am/pm" at 15:00 takes the
        // two bytes from i + 3, "pm".
        append(slice(morning ? i : i + 3, 2));
      } else if (length == 3) {
        append(pattern[morning ? i : i + 2]);
      } else {
        raise_illegal_format_character();
      }
      i += length;
    } else if (c == '/') {
      append(format_.date_separator);
      ++i;
    } else if (c == ':') {
      append(format_.time_separator);
      ++i;
    } else if (is_counted_token(token)) {
      std::size_t end = i + 1;
      while (end < pattern.size() && ascii_upper(pattern[end]) == token) ++end;
      counted_run(token, slice(i, end - i), depth, context, pattern, previous_token);
      previous_token = token;
      i = end;
    } else {
      append(token);
      ++i;
    }
  }
}

void Formatter::counted_run(char token, std::string_view run, int depth, Context context,
                            std::string_view pattern, char previous_token) {
  const std::size_t count = run.size();
  switch (token) {
    case ' ':
      append(run);
      break;
    case 'C':
      expand(format_.short_date_pattern, depth + 1, Context::date);
      // Milliseconds are not looked at: 00:00:00.500 shows the date alone.
      if (time_.hour != 0 || time_.minute != 0 || time_.second != 0) {
        append(' ');
        expand(format_.long_time_pattern, depth + 1, Context::time);
      }
      break;
    case 'D':
      if (count <= 2) {
        append_number(date_.day, static_cast<int>(count));
      } else if (count == 3) {
        append(format_.day_abbreviations[day_of_week_]);
      } else if (count == 4) {
        append(format_.day_names[day_of_week_]);
      } else {
        // Five letters include the short date pattern, six or more the long one.
        expand(count == 5 ? format_.short_date_pattern : format_.long_date_pattern, depth + 1,
               Context::date);
      }
      break;
    case 'M':
      if (context == Context::time || previous_token == 'H') {
        append_number(time_.minute, count == 1 ? 1 : 2);
      } else if (count <= 2) {
        append_number(date_.month, static_cast<int>(count));
      } else if (date_.month >= 1 && date_.month <= 12) {  // no name for month 0
        append(count == 3 ? format_.month_abbreviations[date_.month]
                          : format_.month_names[date_.month]);
      }
      break;
    case 'Y':
      // One or two letters both give two digits, 2005 as "05"; three or more give at least four,
      // 33 as "0033".
      if (count <= 2) {
        append_number(date_.year % 100, 2);
      } else {
        append_number(date_.year, 4);
      }
      break;
    case 'H': {
      // On the 12-hour clock 0 and 12 both show 12, and 13 shows 1. Only the pattern being
      // expanded is searched, so a marker in the outer pattern leaves an included time pattern on
      // 24 hours.
      unsigned hour = time_.hour;
      // The pattern's own markers decide, looked for only when it shows an hour.
      if (uses_twelve_hour_clock(pattern)) hour = hour % 12 == 0 ? 12 : hour % 12;
      append_number(hour, count == 1 ? 1 : 2);
      break;
    }
    case 'N':
      append_number(time_.minute, count == 1 ? 1 : 2);
      break;
    case 'S':
      append_number(time_.second, count == 1 ? 1 : 2);
      break;
    case 'Z':
      append_number(time_.millisecond, count == 1 ? 1 : 3);
      break;
    case 'T':
      expand(count == 1 ? format_.short_time_pattern : format_.long_time_pattern, depth + 1,
             Context::time);
      break;
    case 'E':
    case 'G':
      append_era(token, run);
      break;
  }
}

}  // namespace

ShortText format_date_time(std::string_view pattern, DateTimeValue value,
                           const LocaleFormat& format) {
  Formatter formatter(value, format);
  // Depth 0 lets this pattern include the locale's patterns once; the date context makes a leading
  // "m" a month.
  formatter.expand(pattern.empty() ? "C" : pattern, 0, Context::date);
  return formatter.result();
}

ShortText date_time_text(DateTimeValue value, const LocaleFormat& format) {
  return format_date_time("c", value, format);
}
