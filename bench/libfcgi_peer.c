/* The FastCGI responder a user would write with the ecosystem's FastCGI library: an FCGI_Accept
   loop printing the same page, its date line from the C library's strftime under the user's
   locale. The yardstick for the responder's cost per request. */
#include <fcgi_stdio.h>

#include "page_text.h"

int main(void) {
  char date[256];
  /* The locale is the process's: made before FCGI_Accept puts each request's parameters in
     place of the environment, which names none. */
  format_date_line(date, sizeof date);
  while (FCGI_Accept() >= 0) {
    format_date_line(date, sizeof date);
    fputs(PAGE_BEFORE_DATE, stdout);
    printf(PAGE_FROM_DATE, date);
  }
  return 0;
}
