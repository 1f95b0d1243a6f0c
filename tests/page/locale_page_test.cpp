// The page's date line under real locales: installed ones, custom ones compiled with localedef,
// and names that are not locales at all.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "faketime.h"
#include "fastcgi_records.h"
#include "responder_processes.h"
#include "run_process.h"
#include "sanitized.h"

namespace {

// The dynamically linked twin of the shipped binary: libfaketime freezes its clock.
const std::string program = CGICLOCK_DYNAMIC_BINARY;

// Line 16 of a page: its date line.
std::string date_line_of(const std::string& page) {
  std::size_t start = 0;
  for (int line = 1; line < 16; ++line) start = page.find("\r\n", start) + 2;
  return page.substr(start, page.find("\r\n", start) - start);
}

std::string date_line(const std::vector<std::string>& environment,
                      const std::string& time = "2024-02-29 12:34:56") {
  ProcessOptions options;
  options.environment = {faketime_preload, "FAKETIME=@" + time};
  options.environment.insert(options.environment.end(), environment.begin(), environment.end());
  ProcessResult result = run_process({program}, options);
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.err, "");
  return date_line_of(result.out);
}

// The twin as a FastCGI responder under the environment, its clock libfaketime's, frozen at a
// time read from a file the test moves on; stopped when the test ends.
class LongLivedResponder {
 public:
  LongLivedResponder(const std::vector<std::string>& environment, const std::string& time)
      : clock_(testing::TempDir() + "cgiclock-clock-" + std::to_string(getpid())),
        processes_(program, {.environment = with_clock(environment, clock_, time)}) {}
  ~LongLivedResponder() { unlink(clock_.c_str()); }

  void set_clock(const std::string& time) { std::ofstream(clock_) << time << "\n"; }

  // The date line of a request's answer.
  std::string date_line() {
    const int client = processes_.connect_client();
    ResponderProcesses::send(client,
                             fastcgi_request(1, false, fastcgi_pair("REQUEST_METHOD", "GET")));
    const Reply reply = ResponderProcesses::read_reply(client);
    close(client);
    return date_line_of(reply.output);
  }

 private:
  // The environment with libfaketime reading its time from the file, set first.
  static std::vector<std::string> with_clock(const std::vector<std::string>& environment,
                                             const std::string& clock, const std::string& time) {
    std::ofstream(clock) << time << "\n";
    std::vector<std::string> variables = {faketime_preload, "FAKETIME_TIMESTAMP_FILE=" + clock,
                                          "FAKETIME_NO_CACHE=1"};
    variables.insert(variables.end(), environment.begin(), environment.end());
    return variables;
  }

  std::string clock_;
  ResponderProcesses processes_;
};

// The zone is looked at whenever the clock's second is another than at the last look: after the
// wall clock steps back a day, a zone changed meanwhile shows at once, not a day later.
TEST(LocalePage, ALongLivedResponderFollowsTheZoneAfterTheClockStepsBack) {
  SKIP_WHEN_SANITIZED("libfaketime cannot come before the sanitizers' runtime");
  const std::string zone = testing::TempDir() + "cgiclock-zone-" + std::to_string(getpid());
  const auto copy = [&](const char* from) {
    std::ofstream(zone + ".new", std::ios::binary) << std::ifstream(from, std::ios::binary).rdbuf();
    ASSERT_EQ(std::rename((zone + ".new").c_str(), zone.c_str()), 0);
  };
  copy("/usr/share/zoneinfo/Etc/UTC");
  LongLivedResponder responder({"TZ=" + zone}, "2026-06-01 12:00:00");
  EXPECT_EQ(responder.date_line(), "06/01/26 12:00:00");
  copy("/usr/share/zoneinfo/Asia/Tokyo");
  responder.set_clock("2026-05-31 12:00:00");
  EXPECT_EQ(responder.date_line(), "05/31/26 21:00:00");
  std::remove(zone.c_str());
}

TEST(LocalePage, InstalledLocalesShapeTheDateLine) {
  struct Case {
    std::vector<std::string> environment;
    std::string time;
    std::string line;
  };
  for (const Case& c : {
           Case{{"LANG=de_DE.UTF-8"}, "2024-02-29 12:34:56", "29.02.2024 12:34:56"},
           Case{{"LANG=ja_JP.UTF-8"}, "2024-02-29 12:34:56", "2024年02月29日 12:34:56"},
           Case{{"LANG=C"}, "2024-02-29 12:34:56", "02/29/24 12:34:56"},
           Case{{}, "2024-02-29 12:34:56", "02/29/24 12:34:56"},
           Case{{"LANG=de_DE.UTF-8"}, "2024-02-29 09:04:05", "29.02.2024 09:04:05"},
           // A 12-hour locale still gets the 24-hour clock; its hour has no leading zero.
           Case{{"LANG=en_US.UTF-8"}, "2024-02-29 15:04:05", "02/29/2024 15:04:05"},
           Case{{"LANG=ar_SA.UTF-8"}, "2024-02-29 09:04:05", "الخميس 29 فبراير 2024 9:04:05"},
           // LC_ALL before LC_TIME before LANG.
           Case{{"LANG=C", "LC_TIME=de_DE.UTF-8"}, "2024-02-29 12:34:56", "29.02.2024 12:34:56"},
           Case{{"LC_ALL=C", "LC_TIME=de_DE.UTF-8"}, "2024-02-29 12:34:56", "02/29/24 12:34:56"},
           Case{{"LC_ALL=", "LC_TIME=", "LANG=de_DE.UTF-8"},
                "2024-02-29 12:34:56",
                "29.02.2024 12:34:56"},
       }) {
    EXPECT_EQ(date_line(c.environment, c.time), c.line) << c.environment.size();
  }
}

TEST(LocalePage, EveryCharacterSetGivesTheSameUtf8DateLine) {
  // The page declares UTF-8: a locale in another character set gives the UTF-8 locale's line.
  for (auto [other, utf8] :
       {std::pair{"ja_JP.eucJP", "ja_JP.UTF-8"}, std::pair{"ko_KR.eucKR", "ko_KR.UTF-8"},
        std::pair{"de_DE.ISO-8859-1", "de_DE.UTF-8"}, std::pair{"zh_TW.BIG5", "zh_TW.UTF-8"}}) {
    SCOPED_TRACE(other);
    const std::string line = date_line({std::string("LANG=") + other});
    EXPECT_EQ(line, date_line({std::string("LANG=") + utf8}));
    EXPECT_NE(line, "02/29/24 12:34:56");  // the locale was there, not the C fallback
  }
}

TEST(LocalePage, NamesThatAreNoInstalledLocaleGiveTheCBehaviour) {
  for (const std::string& name :
       {std::string("xx_YY.UTF-8"), std::string("de_DE.NOPE"), std::string("../../../etc/passwd"),
        std::string("/usr/lib/locale/de_DE.utf8"), std::string(".."), std::string(5000, 'a'),
        std::string("de_DE.UTF-8") + std::string(200, '@'), std::string("\x01\xff%n%s")}) {
    EXPECT_EQ(date_line({"LANG=" + name}), "02/29/24 12:34:56") << name.substr(0, 40);
  }
}

// Locales of our own, for what no shipped locale shows.
class CustomLocales : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    char pattern[] = "/tmp/cgiclock-locales-XXXXXX";
    directory_ = mkdtemp(pattern);
    compile("es_ES.UTF-8@words", lc_time("%d 'de' %B \"%Y\"", "%H:%M:%S"));
    compile("en_US.UTF-8@kclock", lc_time("%d/%m/%Y", "%k.%M.%S"));
    compile("en_US.UTF-8@dayname", lc_time("%d%a", "%H:%M:%S"));
    compile("en_US.UTF-8@monthname", lc_time("%m%b", "%H:%M:%S"));
    compile("en_US.UTF-8@years", lc_time("%Y%y", "%H:%M:%S"));
    compile("en_US.UTF-8@widths", lc_time("%3d.%m.%4Y", "%H:%M:%S"));
    compile("ja_JP.UTF-8@eyear",
            lc_time("%EY%m<U6708>%d<U65E5>", "%H:%M:%S",
                    "era \"+:1:2019//05//01:+*:<U4EE4><U548C>:%EC%Ey<U5E74>\"\n"));
    compile("ja_JP.UTF-8@eras",
            lc_time("%EC%Ey<U5E74>%m<U6708>%d<U65E5>", "%H:%M:%S",
                    "era \"+:1:2019//05//01:+*:<U4EE4><U548C>:%EC%Ey<U5E74>\";\"+:1:"
                    "1989//01//08:2019//04//30:<U5E73><U6210>:%EC%Ey<U5E74>\"\n"));
    // An era that writes its year its own way: the first year of the newer one as a word.
    compile("ja_JP.UTF-8@firstyear",
            lc_time("%EY%m<U6708>%d<U65E5>", "%H:%M:%S",
                    "era \"+:1:2019//05//01:+*:<U4EE4><U548C>:%EC<U5143><U5E74>\";\"+:1:"
                    "1989//01//08:2019//04//30:<U5E73><U6210>:%EC%Ey<U5E74>\"\n"));
  }

  // Strings stay short: localedef aborts on strings of more than about 50 bytes.
  // A format as a locale source string: "/" is the escape character there.
  static std::string source_string(const std::string& format) {
    std::string escaped;
    for (char c : format) {
      if (c == '/' || c == '"') escaped += '/';
      escaped += c;
    }
    return escaped;
  }

  static std::string lc_time(std::string d_fmt, std::string t_fmt, const std::string& era = "") {
    d_fmt = source_string(d_fmt);
    t_fmt = source_string(t_fmt);
    std::string months =
        "\"January\";\"February\";\"March\";\"April\";\"May\";\"June\";\"July\";\"August\";"
        "\"September\";\"October\";\"November\";\"December\"";
    return "LC_TIME\n"
           "abday \"Sun\";\"Mon\";\"Tue\";\"Wed\";\"Thu\";\"Fri\";\"Sat\"\n"
           "day \"Sunday\";\"Monday\";\"Tuesday\";\"Wednesday\";\"Thursday\";\"Friday\";"
           "\"Saturday\"\n"
           "abmon \"Jan\";\"Feb\";\"Mar\";\"Apr\";\"May\";\"Jun\";\"Jul\";\"Aug\";\"Sep\";\"Oct\";"
           "\"Nov\";\"Dec\"\n"
           "mon " +
           months +
           "\n"
           "d_t_fmt \"" +
           d_fmt + " " + t_fmt +
           "\"\n"
           "d_fmt \"" +
           d_fmt +
           "\"\n"
           "t_fmt \"" +
           t_fmt +
           "\"\n"
           "am_pm \"AM\";\"\"\n"
           "t_fmt_ampm \"%I:%M:%S %p\"\n" +
           era + "END LC_TIME\n";
  }

  static void compile(const std::string& name, const std::string& lc_time) {
    std::string source = directory_ + "/" + name + ".src";
    std::ofstream(source) << "comment_char %\nescape_char /\n"
                          << "LC_CTYPE\ncopy \"en_US\"\nEND LC_CTYPE\n"
                          << lc_time;
    std::string command = "localedef -c -f UTF-8 -i " + source + " " + directory_ + "/" + name +
                          " > " + directory_ + "/" + name + ".log 2>&1";
    int status = std::system(command.c_str());
    struct stat built;
    ASSERT_EQ(stat((directory_ + "/" + name + "/LC_TIME").c_str(), &built), 0)
        << "localedef failed (" << status << ") for " << name;
  }

  static void TearDownTestSuite() {
    [[maybe_unused]] int status = std::system(("rm -rf " + directory_).c_str());
  }

  std::string line_under(const std::string& name, const std::string& time = "2024-02-29 09:04:05") {
    return date_line({"LOCPATH=" + directory_, "LANG=" + name}, time);
  }

  static std::string directory_;
};

std::string CustomLocales::directory_;

TEST_F(CustomLocales, LettersAndQuotesInTheDateFormatStayText) {
  EXPECT_EQ(line_under("es_ES.UTF-8@words"), "29 'de' February \"2024\" 09:04:05");
}

TEST_F(CustomLocales, AnHourWithoutPaddingAndItsOwnSeparator) {
  EXPECT_EQ(line_under("en_US.UTF-8@kclock"), "29/02/2024 9.04.05");
  EXPECT_EQ(line_under("en_US.UTF-8@kclock", "2024-02-29 15:04:05"), "29/02/2024 15.04.05");
}

TEST_F(CustomLocales, NeighbouringConversionsOfOneLetterStayApart) {
  EXPECT_EQ(line_under("en_US.UTF-8@dayname"), "29Thu 09:04:05");
  EXPECT_EQ(line_under("en_US.UTF-8@monthname"), "02Feb 09:04:05");
  EXPECT_EQ(line_under("en_US.UTF-8@years"), "202424 09:04:05");
}

TEST_F(CustomLocales, AFieldWidthGivesTheBuiltInShortDate) {
  // "%3d" pads to a width the picture language cannot express: the short date's query fails
  // and its default, "m/d/yy", applies with the locale's separator.
  EXPECT_EQ(line_under("en_US.UTF-8@widths"), "2.29.24 09:04:05");
}

TEST_F(CustomLocales, TheFullEraYearFollowsTheErasOwnFormat) {
  EXPECT_EQ(line_under("ja_JP.UTF-8@eyear"), "令和06年02月29日 09:04:05");
}

TEST_F(CustomLocales, ALongLivedResponderWritesEachDayInItsOwnEra) {
  SKIP_WHEN_SANITIZED("libfaketime cannot come before the sanitizers' runtime");
  const std::string before = "2019-04-30 12:00:00", after = "2019-05-01 12:00:00";
  EXPECT_EQ(line_under("ja_JP.UTF-8@firstyear", before), "平成31年04月30日 12:00:00");
  EXPECT_EQ(line_under("ja_JP.UTF-8@firstyear", after), "令和元年05月01日 12:00:00");
  // Started the day before the era changes, it answers across the change as a CGI run would.
  LongLivedResponder responder({"LOCPATH=" + directory_, "LANG=ja_JP.UTF-8@firstyear"}, before);
  EXPECT_EQ(responder.date_line(), "平成31年04月30日 12:00:00");
  responder.set_clock(after);
  EXPECT_EQ(responder.date_line(), "令和元年05月01日 12:00:00");
  responder.set_clock(before);
  EXPECT_EQ(responder.date_line(), "平成31年04月30日 12:00:00");
}

TEST_F(CustomLocales, AJapaneseDateFormatWithEraShowsTheEra) {
  EXPECT_EQ(line_under("ja_JP.UTF-8@eras"), "令和06年02月29日 09:04:05");
  EXPECT_EQ(line_under("ja_JP.UTF-8@eras", "2019-04-30 09:04:05"), "平成31年04月30日 09:04:05");
  // No era covers the date: the era texts are empty.
  EXPECT_EQ(line_under("ja_JP.UTF-8@eras", "1970-01-01 09:04:05"), "年01月01日 09:04:05");
}

}  // namespace
