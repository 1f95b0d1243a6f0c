/* The same response as cgiclock, written the way a minimal C CGI program would: stdio and the C
   library's strftime under the user's locale. The yardstick for cgiclock's cost per request. */
#include <locale.h>
#include <stdio.h>
#include <time.h>

int main(void) {
  setlocale(LC_ALL, "");
  time_t now = time(NULL);
  struct tm local;
  localtime_r(&now, &local);
  char date[256];
  strftime(date, sizeof date, "%x %H:%M:%S", &local);
  fputs("content-type: text/html\r\n"
        "\r\n"
        "<html>\r\n"
        "<head>\r\n"
        "<meta content=\"text/html; charset=utf-8\" http-equiv=\"Content-Type\">\r\n"
        "<meta http-equiv=\"refresh\" content=\"5\">\r\n"
        "<title>HTML CGI Demo2</title>\r\n"
        "</head>\r\n"
        "<body>\r\n"
        "**********************************************************************************\r\n"
        " <h1>Welcome to OpenSSL & Velnor4 CGI scripts</h1>\r\n"
        "**********************************************************************************\r\n"
        "<br>\r\n"
        "Hello, CGI Velnor world!\r\n"
        "<br>\r\n",
        stdout);
  printf("%s\r\n</body>\r\n</html>\r\n", date);
  return ferror(stdout) || fflush(stdout) != 0 ? 1 : 0;
}
