// Era letters through the real locale service: glibc's era data for Japanese and Chinese
// (Taiwan); for Korean, the Korean calendar's years (Dangi), of which glibc has no data.
#include <gtest/gtest.h>

#include "capture_raise.h"
#include "datetime/clock.h"
#include "datetime/format_date_time.h"
#include "platform/platform.h"

namespace {

// The value most cases format: Reiwa 6, Republic year 113 and Dangi 4357.
const DateTimeValue leap_day = clock_reading_value({2024, 2, 0, 29, 12, 34, 56, 789});

// The era letters follow the thread's locale, which outlives a test, so the fixture sets it back
// after each one.
class EraTest : public testing::Test {
 protected:
  void TearDown() override { os::SetThreadLocale(0x007F); }

  void use_locale(os::Lcid lcid) {
    ASSERT_TRUE(os::SetThreadLocale(lcid)) << "locale not installed (Debian's locales-all)";
  }
};

TEST_F(EraTest, JapaneseShowsTheEraYearAndName) {
  use_locale(0x0411);
  struct Case {
    const char* pattern;
    const char* expected;
    // Rows that leave the value out are formatted for leap_day.
    DateTimeValue value = leap_day;
  };
  // The count of "e" letters sets the least number of digits, and a single "g" gives the era
  // name's first character, not its first byte. The dated rows sit on era borders: 30 April 2019
  // is still Heisei 31, and the next day is Reiwa 1.
  for (Case c : {Case{"e", "6"}, Case{"ee", "06"}, Case{"eee", "0006"}, Case{"g", "令"},
                 Case{"gg", "令和"}, Case{"ggg", "令和"}, Case{"gge'年'", "令和6年"},
                 Case{"gge", "平成31", clock_reading_value({2019, 4, 0, 30})},
                 Case{"gge", "令和1", clock_reading_value({2019, 5, 0, 1})},
                 Case{"gg ee", "明治 45", clock_reading_value({1912, 7, 0, 29})},
                 Case{"e", "10", clock_reading_value({2028, 1, 0, 1})}}) {
    EXPECT_EQ(format_date_time(c.pattern, c.value, LocaleFormat{}), c.expected) << c.pattern;
  }
}

TEST_F(EraTest, ChineseTaiwanShowsTheRepublicEra) {
  use_locale(0x0404);
  EXPECT_EQ(format_date_time("e", leap_day, LocaleFormat{}), "113");
  // Two letters pad to two digits but do not cut, so the year 2024 - 1911 = 113 keeps all three.
  EXPECT_EQ(format_date_time("ee", leap_day, LocaleFormat{}), "113");
  EXPECT_EQ(format_date_time("eee", leap_day, LocaleFormat{}), "0113");
  EXPECT_EQ(format_date_time("g", leap_day, LocaleFormat{}), "民");
  EXPECT_EQ(format_date_time("gg", leap_day, LocaleFormat{}), "民國");
}

TEST_F(EraTest, KoreanShowsTheKoreanCalendarYearsButNoEraName) {
  use_locale(0x0412);
  // Here "e" and "ee" show only the last two digits of 2024 + 2333 = 4357, while "eee" shows all
  // four.
  EXPECT_EQ(format_date_time("e|ee|eee", leap_day, LocaleFormat{}), "57|57|4357");
  EXPECT_EQ(format_date_time("e|eee", clock_reading_value({2067, 1, 0, 1}), LocaleFormat{}),
            "0|4400");  // 2067 is Dangi 4400: "e" drops the one leading zero
  EXPECT_EQ(format_date_time("g gg G", leap_day, LocaleFormat{}), "g g G");
}

TEST_F(EraTest, ChineseOutsideTaiwanAndOtherLanguagesWriteTheLetter) {
  // 0x0804 shares its primary language with Taiwan's 0x0404, so the language alone must not switch
  // the era on. A locale that is not installed is passed over.
  for (os::Lcid lcid : {0x0804u, 0x0409u, 0x007Fu}) {
    if (!os::SetThreadLocale(lcid)) continue;
    EXPECT_EQ(format_date_time("e ee G gg", leap_day, LocaleFormat{}), "e e G g") << lcid;
  }
}

TEST_F(EraTest, EraLettersBeforeTheFirstDateAreAConversionError) {
  use_locale(0x0411);
  const LocaleFormat format;  // outside the capture, which a raise leaves without unwinding
  // The value -693594 has no calendar date and splits to 0-0-0, which the era lookup refuses.
  auto raised = capture_raise([&] { format_date_time("yyyy e", -693594, format); });
  ASSERT_TRUE(raised.has_value());
  EXPECT_EQ(raised->class_name, "EConvertError");
  EXPECT_EQ(raised->message, "0-0-0 is not a valid date specification");
  // Without an era letter the same value renders.
  EXPECT_EQ(format_date_time("yyyy", -693594, LocaleFormat{}), "0000");
}

}  // namespace
