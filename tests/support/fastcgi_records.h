// FastCGI records as a web server writes them, for the tests that speak to the responder. Spelled
// here rather than taken from the responder's own encoder: a test that shared it would agree
// with it instead of checking it.
#pragma once

#include <cstdint>
#include <string>

// A record of the given type and request, version 1 unless another is asked for.
inline std::string fastcgi_record(std::uint8_t type, std::uint16_t id, const std::string& content,
                                  std::uint8_t padding = 0, std::uint8_t version = 1) {
  std::string bytes = {static_cast<char>(version),
                       static_cast<char>(type),
                       static_cast<char>(id >> 8),
                       static_cast<char>(id & 0xFF),
                       static_cast<char>(content.size() >> 8),
                       static_cast<char>(content.size() & 0xFF),
                       static_cast<char>(padding),
                       0};
  return bytes + content + std::string(padding, '\0');
}

// A pair's length: one byte below 128, else four with the top bit set.
inline std::string fastcgi_length(std::size_t length) {
  if (length < 128) return std::string(1, static_cast<char>(length));
  return {static_cast<char>(0x80 | (length >> 24 & 0x7F)), static_cast<char>(length >> 16 & 0xFF),
          static_cast<char>(length >> 8 & 0xFF), static_cast<char>(length & 0xFF)};
}

// One name-value pair.
inline std::string fastcgi_pair(const std::string& name, const std::string& value) {
  return fastcgi_length(name.size()) + fastcgi_length(value.size()) + name + value;
}

// A request's beginning: its role (1, the responder) and whether the connection is kept after it.
inline std::string fastcgi_begin(std::uint16_t id, bool keep_connection, std::uint16_t role = 1) {
  return fastcgi_record(1, id,
                        {static_cast<char>(role >> 8), static_cast<char>(role & 0xFF),
                         static_cast<char>(keep_connection ? 1 : 0), 0, 0, 0, 0, 0});
}

// A whole request: its beginning, its parameters in one record and their end, its body (if any)
// in one record and the body's end.
inline std::string fastcgi_request(std::uint16_t id, bool keep_connection,
                                   const std::string& params, const std::string& body = "",
                                   std::uint16_t role = 1) {
  return fastcgi_begin(id, keep_connection, role) + fastcgi_record(4, id, params) +
         fastcgi_record(4, id, "") + (body.empty() ? "" : fastcgi_record(5, id, body)) +
         fastcgi_record(5, id, "");
}
