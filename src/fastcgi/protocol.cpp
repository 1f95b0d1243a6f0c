/*
 * Recognises the names in a values request and builds the bodies of two kinds of answer.
 * value_name gives one flag per known name; the caller gathers the flags with OR and passes them
 * to values_result, so a name asked twice is answered once.
 */
#include "fastcgi/protocol.h"

#include <cstring>

namespace fastcgi {

FixedBody unknown_type_body(std::uint8_t type_byte) { return {type_byte, 0, 0, 0, 0, 0, 0, 0}; }

std::uint8_t value_name(std::string_view name) {
  if (name == "FCGI_MAX_CONNS") return max_connections;
  if (name == "FCGI_MAX_REQS") return max_requests;
  if (name == "FCGI_MPXS_CONNS") return multiplexes_connections;
  return 0;
}

namespace {

// A number as the values record writes it: decimal digits.
std::string_view decimal(int value, char (&digits)[12]) {
  // Digits are written backwards from the end of the caller's array, which the returned view
  // points into. The do loop makes 0 come out as "0".
  char* end = digits + sizeof digits;
  char* at = end;
  do *--at = static_cast<char>('0' + value % 10);
  while ((value /= 10) > 0);
  return {at, static_cast<std::size_t>(end - at)};
}

}  // namespace

ValuesResult values_result(std::uint8_t asked, int connections) {
  ValuesResult result;
  // One name-value pair each, all lengths below 128: lengths, name, value.
  auto put = [&result](std::string_view name, std::string_view value) {
    // FCGI_MAX_CONNS with "64" takes 18 bytes: 14, 2, then the 16 characters.
    result.bytes[result.size++] = static_cast<std::uint8_t>(name.size());
    result.bytes[result.size++] = static_cast<std::uint8_t>(value.size());
    std::memcpy(result.bytes + result.size, name.data(), name.size());
    result.size += name.size();
    std::memcpy(result.bytes + result.size, value.data(), value.size());
    result.size += value.size();
  };
  char digits[12];
  const std::string_view count = decimal(connections, digits);
  if (asked & max_connections) put("FCGI_MAX_CONNS", count);
  if (asked & max_requests) put("FCGI_MAX_REQS", count);
  if (asked & multiplexes_connections) put("FCGI_MPXS_CONNS", "0");
  return result;
}

}  // namespace fastcgi
