// The process's environment: a CGI request's method and body length.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"

namespace os {

std::uint32_t GetEnvironmentVariableA(const char* name, char* buffer, std::uint32_t size) {
  const char* value = std::getenv(name);
  if (value == nullptr) return 0;
  const std::size_t length = std::strlen(value);
  if (length >= size) return static_cast<std::uint32_t>(length + 1);
  std::memcpy(buffer, value, length + 1);
  return static_cast<std::uint32_t>(length);
}

}  // namespace os
