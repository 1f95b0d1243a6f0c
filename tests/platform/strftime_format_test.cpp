/*
 * Checks the helpers that turn strftime formats into date pictures such as "dd.MM.yyyy" and that
 * pull separators, the hour style and the date part out of a format. Conversions write through a
 * TextBuilder over a fixed buffer and report failure by returning false. The finders return a
 * character, with 0 when there is nothing to report. Each test walks a table of formats, streaming
 * the format so that a failing row can be told apart.
 */
#include "platform/posix/strftime_format.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using namespace os::posix;

// Folds failure into nullopt, so a table can tell a refused format from an empty picture. d_fmt is
// what %x expands to.
std::optional<std::string> picture_of(std::string_view format, char separator = '/',
                                      bool era_tokens = false,
                                      std::string_view d_fmt = "%m/%d/%y") {
  char data[256];
  TextBuilder out(data, sizeof data);
  if (!convert_to_picture(format, {d_fmt, separator, era_tokens}, out)) return std::nullopt;
  return std::string(out.text());
}

TEST(StrftimeFormat, ConvertsDateFormatsToPictures) {
  struct Case {
    const char* format;
    std::optional<std::string> picture;
    char separator = '/';
    bool era_tokens = false;
  };
  // Literal letters and non-ASCII text are quoted. With '.' as separator, '/' and ':' are quoted
  // too, while under '/' they would not both be. An apostrophe needs double quotes and a double
  // quote single ones, so 's "x" becomes "'s" '"x"'. Without era tokens %Ey falls back to yy, but
  // %EC has no fallback and fails.
  for (const Case& c : {
           Case{"%m/%d/%y", "MM/dd/yy"},
           Case{"%d.%m.%Y", "dd.MM.yyyy", '.'},
           Case{"%Y-%m-%d", "yyyy-MM-dd", '-'},
           Case{"%e %-d %_d %-m", "d d d M"},
           Case{"%b %h %B %a %A", "MMM MMM MMMM ddd dddd"},
           Case{"%D|%F", "MM/dd/yy|yyyy-MM-dd"},
           Case{"%x", "MM/dd/yy"},
           Case{"%n%t%%", "  %"},
           Case{"%Od.%Om", "dd.MM"},
           Case{"%EC%Ey|%EY", "ggee|ggee", '/', true},
           Case{"%Ey|%EY|%Ex", "yy|yyyy|MM/dd/yy", '/', false},
           Case{"%EC", std::nullopt},
           Case{"%Y年%m月%d日", "yyyy'年'MM'月'dd'日'"},
           Case{"%d de %B", "dd 'de' MMMM"},
           Case{"%d/%m:%y's \"x\"", "dd'/'MM':'yy\"'s\" '\"x\"'", '.'},
           Case{"%d/%m", "dd/MM"},
           Case{"%j", std::nullopt},
           Case{"%H", std::nullopt},
           Case{"%-y", std::nullopt},
           Case{"%", std::nullopt},
       }) {
    EXPECT_EQ(picture_of(c.format, c.separator, c.era_tokens), c.picture) << c.format;
  }
}

TEST(StrftimeFormat, XInsideTheDateFormatIsNoLoop) {
  EXPECT_EQ(picture_of("%x", '/', false, "%x"), std::nullopt);
  EXPECT_EQ(picture_of("%x", '/', false, "%d %x"), std::nullopt);
}

// The picture dd.MM.yyyy takes 10 characters, more than the 8 bytes given.
TEST(StrftimeFormat, APictureThatDoesNotFitFails) {
  char data[8];
  TextBuilder out(data, sizeof data);
  EXPECT_FALSE(convert_to_picture("%d.%m.%Y", {"", '.', false}, out));
}

TEST(StrftimeFormat, FindsSeparatorsAndTheHourStyle) {
  struct Case {
    const char* format;
    char date_separator;
  };
  // Only a single ASCII character between two date fields counts: " -" and the multibyte 年 both
  // give 0.
  for (Case c :
       {Case{"%m/%d/%y", '/'}, Case{"%d.%m.%Y", '.'}, Case{"%D", '/'}, Case{"%F", '-'},
        Case{"%Y年%m月%d日", 0}, Case{"%d %m %Y", ' '}, Case{"%d%m%Y", 0}, Case{"%d -%m", 0},
        Case{"%A, %d", 0}, Case{"%d", 0}, Case{"%d x %m", 0}, Case{"", 0}, Case{"%", 0}}) {
    EXPECT_EQ(date_separator_of(c.format), c.date_separator) << c.format;
  }
  struct TimeCase {
    const char* format;
    char time_separator;
    char leading_zero;
  };
  // Padded hours (%H, %I, %OH) give '1', blank-padded or unpadded ones '0', and a format without
  // an hour 0.
  for (TimeCase c :
       {TimeCase{"%H:%M:%S", ':', '1'}, TimeCase{"%k.%M", '.', '0'},
        TimeCase{"%l:%M:%S %p", ':', '0'}, TimeCase{"%-H:%M", ':', '0'},
        TimeCase{"%_I:%M", ':', '0'}, TimeCase{"%OH:%M", ':', '1'}, TimeCase{"%H時%M分", 0, '1'},
        TimeCase{"%S", 0, 0}, TimeCase{"%p %I:%M", ':', '1'}, TimeCase{"", 0, 0}}) {
    EXPECT_EQ(time_separator_of(c.format), c.time_separator) << c.format;
    EXPECT_EQ(hour_leading_zero_of(c.format), c.leading_zero) << c.format;
  }
  char data[64];
  TextBuilder out(data, sizeof data);
  // The second argument replaces %X and the third %r.
  ASSERT_TRUE(expand_time_format("%T|%R|%r|%X", "%k.%M", "%I:%M %p", out));
  EXPECT_EQ(out.text(), "%H:%M:%S|%H:%M|%I:%M %p|%k.%M");
}

TEST(StrftimeFormat, TheDatePartOfADateTimeFormat) {
  struct Case {
    const char* format;
    const char* date_part;
  };
  // The cut falls before the first time field and drops the blanks or comma left hanging, but
  // keeps a literal %% or a closing bracket.
  for (Case c :
       {Case{"%a %d %b %Y %T %Z", "%a %d %b %Y"}, Case{"%a %e %b %Ey, %H:%M:%S", "%a %e %b %Ey"},
        Case{"%x (%a) %r", "%x (%a)"}, Case{"%Y年%m月%d日 %H時%M分%S秒", "%Y年%m月%d日"},
        Case{"%H:%M", ""}, Case{"%d%% %H", "%d%%"}, Case{"%c", "%c"}}) {
    EXPECT_EQ(date_part_of(c.format), c.date_part) << c.format;
  }
}

}  // namespace
