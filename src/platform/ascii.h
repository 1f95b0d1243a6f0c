// ASCII character classes, whatever the C library's locale: format letters and pattern tokens
// are ASCII in every locale. Shared by the date-time formatter and the POSIX format converter.
#pragma once

namespace os {

constexpr bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
constexpr char ascii_upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

}  // namespace os
