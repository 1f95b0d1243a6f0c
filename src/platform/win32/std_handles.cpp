
#include "platform/platform.h"
// After the platform header: its macros would replace the platform layer's names.
#include <windows.h>

namespace os {

Handle GetStdHandle(std::int32_t which) {
  return reinterpret_cast<Handle>(::GetStdHandle(static_cast<DWORD>(which)));
}

bool WriteFile(Handle handle, const void* data, std::uint32_t count, std::uint32_t* written) {
  DWORD done = 0;
  BOOL ok = ::WriteFile(reinterpret_cast<HANDLE>(handle), data, count, &done, nullptr);
  *written = ok ? done : 0;
  return ok != FALSE;
}

bool GetConsoleMode(Handle handle, std::uint32_t* mode) {
  DWORD value = 0;
  BOOL ok = ::GetConsoleMode(reinterpret_cast<HANDLE>(handle), &value);
  *mode = value;
  return ok != FALSE;
}

std::uint32_t GetConsoleOutputCP() { return ::GetConsoleOutputCP(); }

// A web server's pipe is waited on by looking at it: a blocking read of a pipe has no bound.
// Any other handle (a file) is read at once.
long read_input(Handle handle, void* buffer, std::uint32_t size, int timeout_ms) {
  const HANDLE input = reinterpret_cast<HANDLE>(handle);
  const ULONGLONG end = ::GetTickCount64() + static_cast<ULONGLONG>(timeout_ms);
  for (DWORD available = 0;;) {
    if (!::PeekNamedPipe(input, nullptr, 0, nullptr, &available, nullptr)) {
      if (::GetLastError() == ERROR_BROKEN_PIPE) return 0;
      break;
    }
    if (available > 0) {
      if (available < size) size = available;
      break;
    }
    if (::GetTickCount64() >= end) return nothing_now;
    ::Sleep(10);
  }
  DWORD got = 0;
  if (!::ReadFile(input, buffer, size, &got, nullptr))
    return ::GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;
  return static_cast<long>(got);
}

}  // namespace os
