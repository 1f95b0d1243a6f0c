/* The FastCGI responder a user would write with the ecosystem's FastCGI library: an FCGI_Accept
   loop printing the same page, its date line from the C library's strftime under the user's
   locale. The yardstick for the responder's cost per request. */
#include <fcgi_stdio.h>
#include <locale.h>
#include <time.h>

#include "page_text.h"

int main(void) {
  setlocale(LC_ALL, "");
  while (FCGI_Accept() >= 0) {
    time_t now = time(NULL);
    struct tm local;
    localtime_r(&now, &local);
    char date[256];
    strftime(date, sizeof date, "%x %H:%M:%S", &local);
    fputs(PAGE_BEFORE_DATE, stdout);
    printf(PAGE_FROM_DATE, date);
  }
  return 0;
}
