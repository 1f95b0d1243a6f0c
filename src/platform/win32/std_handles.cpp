// The standard handles and the console: the real calls.
#include <cstdint>

#include "platform/win32/system.h"

namespace os {

// Passes each call on to the Win32 function of the same name, casting handles and turning BOOL
// into bool.
Handle GetStdHandle(std::int32_t which) {
  return reinterpret_cast<Handle>(::GetStdHandle(static_cast<DWORD>(which)));
}

bool WriteFile(Handle handle, const void* data, std::uint32_t count, std::uint32_t* written) {
  DWORD done = 0;
  // A failed write reports 0 bytes, whatever the system left in done.
  BOOL ok = ::WriteFile(reinterpret_cast<HANDLE>(handle), data, count, &done, nullptr);
  *written = ok ? done : 0;
  return ok != FALSE;
}

bool GetConsoleMode(Handle handle, std::uint32_t* mode) {
  // Starts at 0 so that *mode is defined even when the call fails.
  DWORD value = 0;
  BOOL ok = ::GetConsoleMode(reinterpret_cast<HANDLE>(handle), &value);
  *mode = value;
  return ok != FALSE;
}

std::uint32_t GetConsoleOutputCP() { return ::GetConsoleOutputCP(); }

}  // namespace os
