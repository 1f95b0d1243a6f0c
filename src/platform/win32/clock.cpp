
#include "platform/platform.h"
// After the platform header: its macros would replace the platform layer's names.
#include <windows.h>

namespace os {

void GetLocalTime(SystemTime* now) {
  SYSTEMTIME local;
  ::GetLocalTime(&local);
  *now = {local.wYear, local.wMonth,  local.wDayOfWeek, local.wDay,
          local.wHour, local.wMinute, local.wSecond,    local.wMilliseconds};
}

std::int64_t monotonic_milliseconds() { return static_cast<std::int64_t>(::GetTickCount64()); }

}  // namespace os
