/*
 * Checks how locale settings are loaded, using a fake locale service that answers from a table and
 * records each query. fill_locale_format queries one locale and writes a LocaleFormat, while
 * load_locale_format first chooses the locale and also records it in system_locale. Both results
 * checked here are globals, so the fixture resets them together with the fake. The last test
 * covers read_whole_number, the reader for numeric locale items, on its own.
 */
#include "datetime/load_locale_format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "datetime/whole_number.h"
#include "fake_locale_service.h"
#include "platform/platform.h"

namespace {

namespace fake = fake_locale_service;

class LoadLocaleFormatTest : public testing::Test {
 protected:
  // A name whose query fails keeps its current value, so names left by an earlier test would
  // otherwise show up in the next one.
  void SetUp() override {
    fake::reset();
    default_locale_format = LocaleFormat{};
    system_locale = SystemLocale{};
  }
};

TEST_F(LoadLocaleFormatTest, Makes45QueriesInTheirOrderWithTheRightBuffers) {
  fill_locale_format(0x0407, default_locale_format);
  std::vector<std::uint32_t> expected;
  // Each month asks for its abbreviation first, then its full name. With 24 month queries, 14 for
  // the days and 7 single items, the total is 45.
  for (std::uint32_t month = 0; month < 12; ++month) {
    expected.push_back(0x44 + month);
    expected.push_back(0x38 + month);
  }
  // Sunday first: the service's seventh day, then its first to sixth.
  for (std::uint32_t day : {6, 0, 1, 2, 3, 4, 5}) {
    expected.push_back(0x31 + day);
    expected.push_back(0x2A + day);
  }
  // In order: date separator, short date, long date, time separator, AM text, PM text and the
  // leading-zero flag for hours.
  for (std::uint32_t item : {0x1D, 0x1F, 0x20, 0x1E, 0x28, 0x29, 0x25}) expected.push_back(item);
  // Fatal on a mismatch, because the loop below indexes the recorded queries by position.
  ASSERT_EQ(fake::queries.size(), 45u);
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(fake::queries[i].item, expected[i]) << "query " << i;
    EXPECT_EQ(fake::queries[i].lcid, 0x0407u);
    // The sizes include the closing NUL: 4 leaves three bytes for a separator, and 256 leaves 255
    // for a text.
    bool single_character = expected[i] == 0x1D || expected[i] == 0x1E;
    EXPECT_EQ(fake::queries[i].size, single_character ? 4 : 256) << "query " << i;
  }
}

TEST_F(LoadLocaleFormatTest, FailedQueriesGiveTheDefaults) {
  // Only these three items have an answer; the other queries fail. The service numbers days from
  // Monday, so 0x30, its seventh, lands in day_names[1], and 0x2A in day_names[2].
  fake::items = {{0x38, "Januar"}, {0x2A, "Montag"}, {0x30, "Sonntag"}};
  fill_locale_format(0x0407, default_locale_format);
  const LocaleFormat& format = default_locale_format;
  // A name keeps its current value; the others are still loaded.
  EXPECT_EQ(format.month_names[1], "Januar");
  EXPECT_EQ(format.month_names[2], "February");
  EXPECT_EQ(format.month_abbreviations[1], "Jan");
  EXPECT_EQ(format.day_names[1], "Sonntag");
  EXPECT_EQ(format.day_names[2], "Montag");
  EXPECT_EQ(format.day_names[3], "Tuesday");
  // Fixed fallbacks, which differ from the built-in values.
  EXPECT_EQ(format.date_separator, '/');
  EXPECT_EQ(format.short_date_pattern, "m/d/yy");
  EXPECT_EQ(format.long_date_pattern, "mmmm d, yyyy");
  EXPECT_EQ(format.time_separator, ':');
  EXPECT_EQ(format.am_text, "AM");
  EXPECT_EQ(format.pm_text, "PM");
  EXPECT_EQ(format.short_time_pattern, "h:nn");
  EXPECT_EQ(format.long_time_pattern, "h:nn:ss");
}

TEST_F(LoadLocaleFormatTest, TextsAreTakenByteForByteUpTo255Bytes) {
  const std::string bytes_255(255, '\xe9');
  // One text at the limit, one a byte too long, and one empty. The date patterns must come through
  // with their quotes and capital letters unchanged.
  fake::items = {{0x38, bytes_255},          {0x39, std::string(256, 'x')}, {0x29, ""},
                 {0x1F, "dd'.'MM \"x\" yy"}, {0x20, "dddd, d. MMMM"},       {0x28, "vorm."}};
  fill_locale_format(0x0407, default_locale_format);
  EXPECT_EQ(default_locale_format.month_names[1], bytes_255);
  EXPECT_EQ(default_locale_format.month_names[2], "February");  // 256 bytes do not fit
  EXPECT_EQ(default_locale_format.pm_text, "");                 // empty, not the default
  EXPECT_EQ(default_locale_format.short_date_pattern, "dd'.'MM \"x\" yy");
  EXPECT_EQ(default_locale_format.long_date_pattern, "dddd, d. MMMM");
  EXPECT_EQ(default_locale_format.am_text, "vorm.");
}

TEST_F(LoadLocaleFormatTest, SeparatorsAreTheFirstByteOfUpToThreeBytes) {
  struct Case {
    std::string value;
    char separator;
  };
  // A three-byte character fits the buffer, but only its first byte is kept. "abcd" needs five
  // bytes with its NUL, so the query fails and the fallback applies.
  for (Case c :
       {Case{".", '.'}, Case{"-x", '-'}, Case{"\xe5\xb9\xb4", '\xe5'}, Case{"abcd", '/'}}) {
    fake::items = {{0x1D, c.value}, {0x1E, c.value}};
    fill_locale_format(0x0407, default_locale_format);
    EXPECT_EQ(default_locale_format.date_separator, c.separator) << c.value;
    // Both separators get the same item, and '/' appears only in the row that fails, where the
    // time separator falls back to ':' instead.
    EXPECT_EQ(default_locale_format.time_separator, c.separator == '/' ? ':' : c.separator);
  }
  // An empty separator item succeeds with the NUL byte.
  fake::items = {{0x1D, ""}};
  // An empty answer is not a failure, so the '/' fallback must not appear here.
  fill_locale_format(0x0407, default_locale_format);
  EXPECT_EQ(default_locale_format.date_separator, '\0');
}

TEST_F(LoadLocaleFormatTest, TheHourIsPaddedWhenTheLeadingZeroItemIsANonZeroNumber) {
  struct Case {
    std::optional<std::string> item;  // nullopt: the query fails
    const char* long_time_pattern;
  };
  for (const Case& c :
       {Case{"1", "hh:nn:ss"}, Case{"0", "h:nn:ss"}, Case{"", "h:nn:ss"}, Case{"abc", "h:nn:ss"},
        Case{"2", "hh:nn:ss"}, Case{"$FF", "hh:nn:ss"}, Case{std::nullopt, "h:nn:ss"}}) {
    fake::items.clear();
    // A missing table entry is what makes the query fail, which is a different case from an empty
    // item.
    if (c.item) fake::items[0x25] = *c.item;
    fill_locale_format(0x0409, default_locale_format);
    EXPECT_EQ(default_locale_format.long_time_pattern, c.long_time_pattern) << c.item.value_or("-");
    // The short pattern is the long one without its last three characters, ":ss": "hh:nn:ss" gives
    // "hh:nn".
    EXPECT_EQ(
        default_locale_format.short_time_pattern,
        std::string(c.long_time_pattern).substr(0, std::string(c.long_time_pattern).size() - 3));
  }
}

TEST_F(LoadLocaleFormatTest, SystemLocaleRecordsTheThreadLocaleOrEnglish) {
  struct Case {
    std::uint32_t user_default;
    bool set_succeeds;
    std::uint32_t thread_before;
    SystemLocale expected;
    // The locale the first query must ask for. It can differ from the recorded one: a user default
    // of 0 is recorded as 0x0409 but still queried as 0.
    std::uint32_t filled_for;
  };
  // The low ten bits are the primary language and the bits above them the sublanguage: 0x0804
  // gives 4 and 2, 0x0411 gives 17 and 1. 0x50000 has nothing in its low sixteen bits and is
  // recorded as 0x0409, like 0.
  for (const Case& c : {Case{0x0804, true, 0x007F, {0x0804, 4, 2}, 0x0804},
                        Case{0x0411, true, 0x007F, {0x0411, 17, 1}, 0x0411},
                        Case{0x0000, true, 0x007F, {0x0409, 9, 1}, 0x0000},
                        Case{0x50000, true, 0x007F, {0x0409, 9, 1}, 0x50000},
                        Case{0x0C00, true, 0x007F, {0x0C00, 0, 3}, 0x0C00},
                        Case{0x1000, true, 0x007F, {0x1000, 0, 4}, 0x1000},
                        // A failed change leaves the thread's previous locale in force.
                        Case{0x0411, false, 0x007F, {0x007F, 0x7F, 0}, 0x007F}}) {
    // SetUp runs once for the whole test, so each row resets the fake itself; front() below must
    // be this row's first query.
    fake::reset();
    fake::user_default_lcid = c.user_default;
    fake::set_thread_locale_succeeds = c.set_succeeds;
    fake::thread_lcid = c.thread_before;
    load_locale_format();
    EXPECT_EQ(system_locale.locale_id, c.expected.locale_id) << std::hex << c.user_default;
    EXPECT_EQ(system_locale.primary_language, c.expected.primary_language);
    EXPECT_EQ(system_locale.sub_language, c.expected.sub_language);
    ASSERT_FALSE(fake::queries.empty());
    EXPECT_EQ(fake::queries.front().lcid, c.filled_for);
  }
}

TEST(WholeNumber, ReadsTheWayLocaleItemsWriteNumbers) {
  struct Case {
    const char* text;
    std::int32_t value;
  };
  // Blanks may lead but not trail, and a sign must touch what follows. "$", "x" and "0x" mean
  // hexadecimal, "%" binary and "&" octal, so "%101" is 5 and "&17" is 15. Anything malformed or
  // too large gives 0. Decimal text must fit the signed range, while hexadecimal may fill all 32
  // bits, which makes "$FFFFFFFF" -1. Leading zeros do not count toward the size.
  for (Case c : {Case{"1", 1},
                 Case{"0", 0},
                 Case{"", 0},
                 Case{"abc", 0},
                 Case{" 1", 1},
                 Case{"\t 7", 7},
                 Case{"1 ", 0},
                 Case{"+5", 5},
                 Case{"-0", 0},
                 Case{"-12", -12},
                 Case{"+", 0},
                 Case{"- 1", 0},
                 Case{"$FF", 255},
                 Case{"$ff", 255},
                 Case{"x10", 16},
                 Case{"X10", 16},
                 Case{"0x10", 16},
                 Case{"0X1f", 31},
                 Case{"0x", 0},
                 Case{"$", 0},
                 Case{"%101", 5},
                 Case{"%102", 0},
                 Case{"&17", 15},
                 Case{"&8", 0},
                 Case{"$FFFFFFFF", -1},
                 Case{"$100000000", 0},
                 Case{"$0000000001", 1},
                 Case{"-$10", -16},
                 Case{"FFFFFFFF", 0},
                 Case{"2147483647", 2147483647},
                 Case{"2147483648", 0},
                 Case{"-2147483648", -2147483647 - 1},
                 Case{"-2147483649", 0},
                 Case{"00000000000012", 12},
                 Case{"1.5", 0},
                 Case{"1e3", 0}}) {
    EXPECT_EQ(read_whole_number(c.text), c.value) << '"' << c.text << '"';
  }
}

}  // namespace
