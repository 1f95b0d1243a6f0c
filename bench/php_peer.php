<?php
// The page as a PHP-FPM worker would serve it: the date line from the C library's strftime under
// the worker's locale (LANG, which the pool passes on), as the other peers print it.
setlocale(LC_TIME, "");
header("content-type: text/html");
echo "<html>\r\n<head>\r\n",
  "<meta content=\"text/html; charset=utf-8\" http-equiv=\"Content-Type\">\r\n",
  "<meta http-equiv=\"refresh\" content=\"5\">\r\n",
  "<title>HTML CGI Demo2</title>\r\n</head>\r\n<body>\r\n",
  "**********************************************************************************\r\n",
  " <h1>Welcome to OpenSSL & Velnor4 CGI scripts</h1>\r\n",
  "**********************************************************************************\r\n",
  "<br>\r\nHello, CGI Velnor world!\r\n<br>\r\n",
  @strftime("%x %H:%M:%S"), "\r\n</body>\r\n</html>\r\n";
