// Reading a CGI request's body from standard input, with a bound on the wait.
#include <cstdint>

#include "platform/win32/system.h"

namespace os {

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
