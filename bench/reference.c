/* The same response as cgiclock, written the way a minimal C CGI program would: stdio and the C
   library's strftime under the user's locale. The yardstick for cgiclock's cost per request. */
#include <stdio.h>

#include "page_text.h"

int main(void) {
  char date[256];
  format_date_line(date, sizeof date);
  fputs(PAGE_BEFORE_DATE, stdout);
  printf(PAGE_FROM_DATE, date);
  return ferror(stdout) || fflush(stdout) != 0 ? 1 : 0;
}
