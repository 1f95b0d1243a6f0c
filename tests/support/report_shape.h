// The unhandled-exception report as every test that reads one expects it: the headline with the
// raise address ("$" and 16 hexadecimal digits), the class and message, backtrace lines of which
// the first is at the raise address, and an empty line at the end.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

// The lines of a text whose lines end in CR LF.
inline std::vector<std::string> crlf_lines(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find("\r\n", start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

// Checks the report that starts at lines[first] and runs to the last line; returns its raise
// address, or empty when there is no headline.
inline std::string expect_report(const std::vector<std::string>& lines, std::size_t first,
                                 const std::string& class_and_message) {
  const std::string start = "An unhandled exception occurred at ", end = " :";
  if (lines.size() < first + 4) {
    ADD_FAILURE() << "no report of four lines or more from line " << first;
    return "";
  }
  const std::string& headline = lines[first];
  std::string address;
  if (headline.starts_with(start) && headline.ends_with(end))
    address = headline.substr(start.size(), headline.size() - start.size() - end.size());
  EXPECT_TRUE(address.size() == 17 && address[0] == '$' &&
              address.find_first_not_of("0123456789ABCDEF", 1) == std::string::npos)
      << headline;
  EXPECT_EQ(lines[first + 1], class_and_message);
  EXPECT_TRUE(lines[first + 2].starts_with("  " + address)) << lines[first + 2];
  EXPECT_EQ(lines.back(), "");
  return address;
}
