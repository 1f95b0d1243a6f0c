/*
 * Checks format_date_time, which turns a pattern, a value and a LocaleFormat into text. Tables of
 * pattern and expected text cover the built-in settings, then settings whose own patterns are
 * pulled in by "c" or "t". The remaining tests cover the conversion error for a stray "a" and
 * random input, where the result must stay within 255 characters or raise that same error.
 */
#include "datetime/format_date_time.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "capture_raise.h"
#include "datetime/clock.h"

namespace {

DateTimeValue at(ClockReading reading) { return clock_reading_value(reading); }

const DateTimeValue leap_day = at({2024, 2, 0, 29, 12, 34, 56, 789});  // a Thursday

struct Case {
  std::string pattern;
  std::string expected;
  DateTimeValue value = leap_day;
};

void expect_cases(const std::vector<Case>& cases, const LocaleFormat& format) {
  for (const Case& c : cases) {
    // The comparison runs inside the capture so that an unexpected raise fails this one case and
    // the rest of the table still runs.
    auto raised = capture_raise([&] {
      EXPECT_EQ(format_date_time(c.pattern, c.value, format), c.expected)
          << "pattern '" << c.pattern << "'";
    });
    // The streamed text is evaluated only when the check fails, so raised->message is read only
    // when there is a raise to describe.
    EXPECT_FALSE(raised.has_value()) << "pattern '" << c.pattern << "' raised " << raised->message;
  }
}

TEST(FormatDateTime, BuiltInDefaults) {
  // Long enough to pass the 255-character limit. A piece that does not fit is dropped whole, and
  // later pieces are still tried: after 250 letters "Thursday" would need 258 and vanishes, but
  // "24" then fits. After 253 letters "24" just fits; after 254 it does not.
  const std::string x300(300, 'x');
  // An "m" after an hour is a minute even across a separator or quoted text. An am/pm marker turns
  // earlier hours in the pattern to the 12-hour clock, so 13:05 gives "01:05 PM" and 00:30 gives
  // "12 a". "c" leaves the time out when hour, minute and second are all zero, even with 500 ms
  // present.
  expect_cases(
      {
          {"c", "29-2-24 12:34:56"},
          {"", "29-2-24 12:34:56"},
          {"cc", "29-2-24 12:34:56"},
          {"c", "29-2-24", at({2024, 2, 0, 29, 0, 0, 0, 500})},
          {"dddddd", "29 February 2024"},
          {"ddddd", "29-2-24"},
          {"ddd dddd", "Thu Thursday"},
          {"mmm mmmm", "Feb February"},
          {"d dd m mm", "29 29 2 02"},
          {"hh:mm", "12:34"},
          {"hh'h'mm", "12h34"},
          {"hh.mm", "12.34"},
          {"hh mm", "12 02"},  // the blank is a counted run, so "mm" is the month
          {"y", "24"},
          {"yy", "24"},
          {"yyy", "2024"},
          {"yyyy", "2024"},
          {"z", "789"},
          {"zz", "789"},
          {"zzz", "789"},
          {"z zz", "5 005", at({2024, 2, 0, 29, 12, 34, 56, 5})},
          {"h n s", "9 5 7", at({2024, 2, 0, 29, 9, 5, 7, 0})},
          {"hh nn ss", "09 05 07", at({2024, 2, 0, 29, 9, 5, 7, 0})},
          {"t", "12:34"},
          {"tt", "12:34:56"},
          {"h:nn AMPM", "12:34 PM"},
          {"h:nn am/pm", "12:34 pm"},
          {"h:nn a/p", "12:34 p"},
          {"h a/p", "12 a", at({2024, 2, 0, 29, 0, 30, 0, 0})},
          {"hh:nn ampm", "01:05 PM", at({2024, 2, 0, 29, 13, 5, 0, 0})},
          {"hh:nn Am/pM", "11:05 Am", at({2024, 2, 0, 29, 11, 5, 0, 0})},
          {"hh 'ampm'", "13 ampm", at({2024, 2, 0, 29, 13, 5, 0, 0})},  // quoted: 24-hour
          {"b", "B"},
          {"x", "X"},
          {"1\x01\xe9!", "1\x01\xe9!"},
          {"'it''s'", "its"},
          {"\"it's\"", "it's"},
          {"'open", "open"},
          {"d'", "29"},
          {"\"\"", ""},
          {"c dddd", "30-12-99 Saturday", 0},
          {"yyyy-mm-dd hh:nn", "1899-12-29 06:00", -1.25},
          {"e ee G gg", "e e G g"},  // an English thread: era runs give their first letter once
          {x300, std::string(255, 'X')},
          {"'" + x300 + "'", ""},
          {std::string(250, 'x') + "dddd" + "yy", std::string(250, 'X') + "24"},
          {std::string(254, 'x') + "yy", std::string(254, 'X')},
          {std::string(253, 'x') + "yy", std::string(253, 'X') + "24"},
      },
      LocaleFormat{});
}

TEST(FormatDateTime, IncludedPatternsAndSeparators) {
  LocaleFormat us;
  us.date_separator = '/';
  us.short_date_pattern = "M/d/yyyy";
  us.long_time_pattern = "h:nn:ss";
  LocaleFormat nested;
  // The inner "c", "ddddd" and "t" include nothing, but blanks remain: one from the inner "c", two
  // from this pattern and one from the outer "c" before the time, four in all.
  nested.short_date_pattern = "c ddddd t";
  LocaleFormat twelve_hour_time;
  twelve_hour_time.long_time_pattern = "h:nn ampm";
  // An empty marker text is used as it stands, so the blank before it stays at the end of the
  // result.
  twelve_hour_time.pm_text = "";
  LocaleFormat minutes_in_time_context;
  minutes_in_time_context.short_time_pattern = "m";  // "m" is a minute inside a time pattern
  LocaleFormat nul_separator;
  nul_separator.time_separator = '\0';

  for (auto [format, pattern, expected] :
       std::vector<std::tuple<LocaleFormat, std::string, std::string>>{
           {us, "c", "2/29/2024 12:34:56"},
           {nested, "c", "    12:34:56"},  // nothing is included more than one level deep
           {twelve_hour_time, "c", "29-2-24 12:34 "},
           {minutes_in_time_context, "t m", "34 2"},
           {nul_separator, "c", "29-2-24 12"},  // the text ends at its first NUL
       }) {
    EXPECT_EQ(format_date_time(pattern, leap_day, format), expected) << pattern;
  }
}

// A marker must be complete, so "AM" alone or "a/" is refused. The last case shows that a pattern
// reached through "c" is held to the same rule.
TEST(FormatDateTime, AnAThatBeginsNoMarkerIsAConversionError) {
  LocaleFormat bad_short_date;
  bad_short_date.short_date_pattern = "d a";
  for (auto [pattern, format] : std::vector<std::pair<std::string, LocaleFormat>>{
           {"a", {}}, {"ab", {}}, {"hh:nn AM", {}}, {"a/", {}}, {"c", bad_short_date}}) {
    auto raised = capture_raise([&] { format_date_time(pattern, leap_day, format); });
    ASSERT_TRUE(raised.has_value()) << pattern;
    EXPECT_EQ(raised->class_name, "EConvertError");
    EXPECT_EQ(raised->message, "Illegal character in format string");
  }
}

// Arbitrary patterns, values and settings give at most 255 characters or the conversion error.
TEST(FormatDateTime, ArbitraryInputStaysInBounds) {
  // A fixed seed gives the same sequence on each run, so a failing pattern can be reproduced.
  std::mt19937_64 random(20241215);
  const char alphabet[] = "aAcCdDeEgGhHmMnNsStTyYzZ/:'\" ampx\x01\xff";
  const double specials[] = {0,
                             -0.0,
                             -693594,
                             -693593.5,
                             2958465.999,
                             2958466,
                             1e300,
                             -1e300,
                             1e-300,
                             std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity(),
                             std::numeric_limits<double>::quiet_NaN()};
  // Lengths run from 0 to max_length - 1, so the empty text occurs too. The alphabet's closing NUL
  // is left out of the draw.
  auto random_text = [&](std::size_t max_length) {
    std::string text(random() % max_length, ' ');
    for (char& c : text) c = alphabet[random() % (sizeof alphabet - 1)];
    return text;
  };
  for (int i = 0; i < 20000; ++i) {
    LocaleFormat format;
    format.short_date_pattern = std::string_view(random_text(40));
    format.long_date_pattern = std::string_view(random_text(300));
    format.long_time_pattern = std::string_view(random_text(40));
    format.date_separator = static_cast<char>(random());
    // Month names are indexed from 1 to 12. A name can reach 299 characters, more than the whole
    // result may hold.
    format.month_names[random() % 12 + 1] = std::string_view(std::string(random() % 300, 'M'));
    std::string pattern = random_text(400);
    // Every third round takes a special value. The others scale a 64-bit number by 2 to the -40,
    // giving about -8.4 to 8.4 million days, well past both ends of the date range.
    double value = i % 3 == 0 ? specials[random() % std::size(specials)]
                              : std::ldexp(static_cast<double>(random()) - 9.2e18, -40);
    std::string text;
    auto raised = capture_raise([&] { text = format_date_time(pattern, value, format); });
    if (raised) {
      // Raising is an accepted outcome here, but only as the conversion error.
      EXPECT_EQ(raised->class_name, "EConvertError") << pattern;
    } else {
      EXPECT_LE(text.size(), 255u) << pattern;
    }
  }
}

}  // namespace
