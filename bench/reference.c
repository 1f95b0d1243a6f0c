/* The same response as cgiclock, written the way a minimal C CGI program would: stdio and the C
   library's strftime under the user's locale. The yardstick for cgiclock's cost per request. */
#include <locale.h>
#include <stdio.h>
#include <time.h>

#include "page_text.h"

int main(void) {
  setlocale(LC_ALL, "");
  time_t now = time(NULL);
  struct tm local;
  localtime_r(&now, &local);
  char date[256];
  strftime(date, sizeof date, "%x %H:%M:%S", &local);
  fputs(PAGE_BEFORE_DATE, stdout);
  printf(PAGE_FROM_DATE, date);
  return ferror(stdout) || fflush(stdout) != 0 ? 1 : 0;
}
