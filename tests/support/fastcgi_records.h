// FastCGI records as a web server writes them, for the tests that speak to the responder.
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

// One name-value pair with lengths below 128.
inline std::string fastcgi_pair(const std::string& name, const std::string& value) {
  return std::string(1, static_cast<char>(name.size())) +
         std::string(1, static_cast<char>(value.size())) + name + value;
}
