// Every locale the C library has installed, through the real locale service: the page's date
// must read as the C library's own short date, wherever the picture language can say it.
#include <gtest/gtest.h>
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "datetime/clock.h"
#include "datetime/format_date_time.h"
#include "datetime/load_locale_format.h"
#include "platform/platform.h"
#include "platform/posix/lcid_table.h"

namespace {

// The format as the picture language reads it: no alternative digits, and eras only where the
// program shows them.
std::string without_ignored_modifiers(const std::string& format, bool shows_eras) {
  std::string result;
  for (std::size_t i = 0; i < format.size(); ++i) {
    bool modifier =
        i > 0 && format[i - 1] == '%' && (format[i] == 'O' || (format[i] == 'E' && !shows_eras));
    if (!modifier) result += format[i];
  }
  return result;
}

// What the program loads for a locale: whether the short date had a picture, the loaded short
// date pattern, the short date and the page's line. In a child process, because a process
// reads the user's locale once.
struct Loaded {
  bool has_picture;
  std::string pattern, short_date, line;
};

Loaded load_in_child(const std::string& name, DateTimeValue value) {
  int fds[2];
  if (pipe(fds) != 0) std::abort();
  pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    setenv("LC_ALL", name.c_str(), 1);
    load_locale_format();
    char picture[256];
    bool has_picture =
        os::GetLocaleInfoA(os::GetThreadLocale(), os::LOCALE_SSHORTDATE, picture, 256) != 0;
    std::string text = std::string(has_picture ? "1" : "0") + '\0' +
                       std::string(default_locale_format.short_date_pattern.view()) + '\0' +
                       std::string(format_date_time("ddddd", value, default_locale_format)) + '\0' +
                       std::string(date_time_text(value, default_locale_format));
    if (write(fds[1], text.data(), text.size()) != static_cast<ssize_t>(text.size())) _exit(1);
    _exit(0);
  }
  close(fds[1]);
  std::string text;
  char buffer[1024];
  for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, n);
  close(fds[0]);
  waitpid(child, nullptr, 0);
  Loaded loaded;
  std::size_t a = text.find('\0'), b = text.find('\0', a + 1), c = text.find('\0', b + 1);
  loaded.has_picture = text.substr(0, a) == "1";
  loaded.pattern = text.substr(a + 1, b - a - 1);
  loaded.short_date = text.substr(b + 1, c - b - 1);
  loaded.line = text.substr(c + 1);
  return loaded;
}

// A text in a character set, converted to UTF-8 (by the C library's converter, for the test).
std::string to_utf8(const std::string& text, const char* charset) {
  iconv_t converter = iconv_open("UTF-8", charset);
  if (converter == reinterpret_cast<iconv_t>(-1))
    return "[no converter from " + std::string(charset) + "]";
  std::string in = text;
  char out[1024];
  char* in_at = in.data();
  char* out_at = out;
  std::size_t in_left = in.size(), out_left = sizeof out;
  iconv(converter, &in_at, &in_left, &out_at, &out_left);
  iconv_close(converter);
  return std::string(out, out_at);
}

std::vector<std::string> installed_locales() {
  std::vector<std::string> names;
  FILE* list = popen("locale -a", "r");
  char line[256];
  while (list != nullptr && std::fgets(line, sizeof line, list) != nullptr) {
    std::string name(line);
    while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) name.pop_back();
    names.push_back(name);
  }
  if (list != nullptr) pclose(list);
  return names;
}

TEST(InstalledLocales, ShortDateMatchesTheCLibrary) {
  std::vector<std::string> names = installed_locales();
  ASSERT_GT(names.size(), 100u) << "install Debian's locales-all";
  // Days and months of two digits, so that blank padding cannot differ.
  const DateTimeValue value = clock_reading_value({2024, 11, 0, 28, 15, 4, 5, 0});
  tm fields = {};
  fields.tm_year = 124, fields.tm_mon = 10, fields.tm_mday = 28, fields.tm_wday = 4;
  fields.tm_yday = 332, fields.tm_hour = 15, fields.tm_min = 4, fields.tm_sec = 5;

  int compared = 0;
  std::vector<std::string> fallbacks, modifiers_ignored;
  for (const std::string& name : names) {
    Loaded loaded = load_in_child(name, value);
    locale_t locale = newlocale(LC_ALL_MASK, name.c_str(), nullptr);
    ASSERT_NE(locale, nullptr) << name;
    std::string d_fmt = nl_langinfo_l(D_FMT, locale);
    bool shows_eras =
        name.rfind("ja_", 0) == 0 || name.rfind("ko_", 0) == 0 || name.rfind("zh_TW", 0) == 0;
    std::string format = without_ignored_modifiers(d_fmt, shows_eras);
    if (format != d_fmt) modifiers_ignored.push_back(name);
    char in_charset[256];
    strftime_l(in_charset, sizeof in_charset, format.c_str(), &fields, locale);
    // The program gives every text in UTF-8, whatever the locale's character set.
    const std::string expected = to_utf8(in_charset, nl_langinfo_l(CODESET, locale));
    freelocale(locale);

    if (!loaded.has_picture) {
      fallbacks.push_back(name + " (" + d_fmt + ")");
      EXPECT_EQ(loaded.pattern, "m/d/yy") << name;
      continue;
    }
    EXPECT_EQ(loaded.short_date, expected) << name << ": " << d_fmt << " as " << loaded.pattern;
    // The page's line is that date, a blank and the 24-hour time.
    const std::string& line = loaded.line;
    EXPECT_EQ(line.substr(0, expected.size() + 1), expected + " ") << name;
    EXPECT_NE(line.find("15"), std::string::npos) << name << ": " << line;
    ++compared;
  }
  std::printf("compared %d locales; %zu fell back to the default short date:\n", compared,
              fallbacks.size());
  for (const std::string& name : fallbacks) std::printf("  %s\n", name.c_str());
  std::printf("%zu show ASCII digits for alternative ones, or a plain year for an era: ",
              modifiers_ignored.size());
  for (const std::string& name : modifiers_ignored) std::printf("%s ", name.c_str());
  std::printf("\n");
  EXPECT_GT(compared, static_cast<int>(names.size() * 9 / 10));
}

// Every installed locale has an identifier, and every identifier other than the custom one
// leads back to an installed locale.
TEST(InstalledLocales, IdentifiersLeadBackToInstalledLocales) {
  setenv("LC_ALL", "C", 1);
  std::vector<std::string> custom;
  for (const std::string& name : installed_locales()) {
    os::Lcid lcid = os::posix::lcid_of_locale_name(name);
    if (lcid == os::posix::lcid_custom_unspecified) {
      custom.push_back(name);
      continue;
    }
    EXPECT_TRUE(os::SetThreadLocale(lcid)) << name << " as " << std::hex << lcid;
  }
  os::SetThreadLocale(0x007F);
  unsetenv("LC_ALL");
  std::printf("%zu installed locales have no Windows identifier (custom, 0x1000):", custom.size());
  for (const std::string& name : custom) std::printf(" %s", name.c_str());
  std::printf("\n");
}

}  // namespace
