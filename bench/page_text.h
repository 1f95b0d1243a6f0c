/* The page as cgiclock writes it, for the C programs it is measured against: everything before
   the date line, and the format of the date line and the rest. */
#define PAGE_BEFORE_DATE                                                                     \
  "content-type: text/html\r\n"                                                              \
  "\r\n"                                                                                     \
  "<html>\r\n"                                                                               \
  "<head>\r\n"                                                                               \
  "<meta content=\"text/html; charset=utf-8\" http-equiv=\"Content-Type\">\r\n"              \
  "<meta http-equiv=\"refresh\" content=\"5\">\r\n"                                          \
  "<title>HTML CGI Demo2</title>\r\n"                                                        \
  "</head>\r\n"                                                                              \
  "<body>\r\n"                                                                               \
  "**********************************************************************************\r\n" \
  " <h1>Welcome to OpenSSL & Velnor4 CGI scripts</h1>\r\n"                                   \
  "**********************************************************************************\r\n" \
  "<br>\r\n"                                                                                 \
  "Hello, CGI Velnor world!\r\n"                                                             \
  "<br>\r\n"
#define PAGE_FROM_DATE "%s\r\n</body>\r\n</html>\r\n"
