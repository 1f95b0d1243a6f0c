/* The page as cgiclock writes it, for the C programs it is measured against: everything before
   the date line, the date line as the C library formats it under the user's locale, and the
   rest. */
#include <locale.h>
#include <stddef.h>
#include <time.h>

#define PAGE_BEFORE_DATE                                                                   \
  "content-type: text/html\r\n"                                                            \
  "\r\n"                                                                                   \
  "<html>\r\n"                                                                             \
  "<head>\r\n"                                                                             \
  "<meta content=\"text/html; charset=utf-8\" http-equiv=\"Content-Type\">\r\n"            \
  "<meta http-equiv=\"refresh\" content=\"5\">\r\n"                                        \
  "<title>HTML CGI Demo2</title>\r\n"                                                      \
  "</head>\r\n"                                                                            \
  "<body>\r\n"                                                                             \
  "**********************************************************************************\r\n" \
  " <h1>Welcome to OpenSSL & Velnor4 CGI scripts</h1>\r\n"                                 \
  "**********************************************************************************\r\n" \
  "<br>\r\n"                                                                               \
  "Hello, CGI Velnor world!\r\n"                                                           \
  "<br>\r\n"
#define PAGE_FROM_DATE "%s\r\n</body>\r\n</html>\r\n"

/* The date line, formatted through a locale object: a static program whose strftime is not
   given one keeps the C library's built-in C formats whatever the locale, and would print
   another page than the dynamic one. The object is made once per process, of every category
   unless LOCALE_CATEGORIES names fewer (LC_TIME_MASK: the one the date line needs). */
#ifndef LOCALE_CATEGORIES
#define LOCALE_CATEGORIES LC_ALL_MASK
#endif
static inline void format_date_line(char* date, size_t size) {
  static locale_t locale = (locale_t)0;
  if (locale == (locale_t)0) locale = newlocale(LOCALE_CATEGORIES, "", (locale_t)0);
  if (locale == (locale_t)0) locale = newlocale(LOCALE_CATEGORIES, "C", (locale_t)0);
  time_t now = time(NULL);
  struct tm local;
  localtime_r(&now, &local);
  strftime_l(date, size, "%x %H:%M:%S", &local, locale);
}
