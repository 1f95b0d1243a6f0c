// The process's environment: the real call.
#include <cstdint>

#include "platform/win32/system.h"

namespace os {

std::uint32_t GetEnvironmentVariableA(const char* name, char* buffer, std::uint32_t size) {
  return ::GetEnvironmentVariableA(name, buffer, size);
}

}  // namespace os
