// The page the program writes, line by line, for tests that check its output.
#pragma once

#include <cctype>
#include <string>
#include <vector>

// The 18 lines without their line ends; line 16 (index 15), the date, is empty here.
inline const std::vector<std::string>& expected_page_lines() {
  static const std::vector<std::string> lines = {
      "content-type: text/html",
      "",
      "<html>",
      "<head>",
      "<meta content=\"text/html; charset=utf-8\" http-equiv=\"Content-Type\">",
      "<meta http-equiv=\"refresh\" content=\"5\">",
      "<title>HTML CGI Demo2</title>",
      "</head>",
      "<body>",
      std::string(82, '*'),
      " <h1>Welcome to OpenSSL & Velnor4 CGI scripts</h1>",
      std::string(82, '*'),
      "<br>",
      "Hello, CGI Velnor world!",
      "<br>",
      "",
      "</body>",
      "</html>",
  };
  return lines;
}

constexpr std::size_t date_line_index = 15;

// The whole response with the given date line, every line ended by CR LF.
inline std::string page_with_date(const std::string& date_line) {
  std::string page;
  const auto& lines = expected_page_lines();
  for (std::size_t i = 0; i < lines.size(); ++i)
    page += (i == date_line_index ? date_line : lines[i]) + "\r\n";
  return page;
}

// A date line under the C locale: "mm/dd/yy", and " HH:MM:SS" unless it is midnight.
inline bool is_c_date_line(const std::string& text) {
  const std::string shape = "00/00/00 00:00:00";
  if (text.size() != 8 && text.size() != shape.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (shape[i] == '0' ? !std::isdigit(static_cast<unsigned char>(text[i])) : text[i] != shape[i])
      return false;
  return true;
}
