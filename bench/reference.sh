#!/bin/sh
# The same response from a POSIX shell CGI script.
printf 'content-type: text/html\r\n\r\n<html>\r\n<head>\r\n'
printf '<meta content="text/html; charset=utf-8" http-equiv="Content-Type">\r\n'
printf '<meta http-equiv="refresh" content="5">\r\n<title>HTML CGI Demo2</title>\r\n</head>\r\n'
printf '<body>\r\n%s\r\n <h1>Welcome to OpenSSL & Velnor4 CGI scripts</h1>\r\n%s\r\n' \
  '**********************************************************************************' \
  '**********************************************************************************'
printf '<br>\r\nHello, CGI Velnor world!\r\n<br>\r\n%s\r\n</body>\r\n</html>\r\n' "$(date '+%x %H:%M:%S')"
