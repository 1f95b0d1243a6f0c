// The local time and a clock that never goes back: the real calls.
#include <cstdint>

#include "platform/win32/system.h"

namespace os {

void GetLocalTime(SystemTime* now) {
  SYSTEMTIME local;
  ::GetLocalTime(&local);
  *now = {local.wYear, local.wMonth,  local.wDayOfWeek, local.wDay,
          local.wHour, local.wMinute, local.wSecond,    local.wMilliseconds};
}

std::int64_t monotonic_milliseconds() { return static_cast<std::int64_t>(::GetTickCount64()); }

// GetLocalTime follows the system's zone by itself.
void watch_time_zone() {}

}  // namespace os
