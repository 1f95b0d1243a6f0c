#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "platform/platform.h"

namespace os {

Handle GetStdHandle(std::int32_t which) {
  switch (which) {
    case STD_INPUT_HANDLE:
      return 0;
    case STD_OUTPUT_HANDLE:
      return 1;
    case STD_ERROR_HANDLE:
      return 2;
    default:
      return -1;
  }
}

// One synchronous write of the whole block: partial writes, EINTR and EAGAIN go round again.
bool WriteFile(Handle handle, const void* data, std::uint32_t count, std::uint32_t* written) {
  auto bytes = static_cast<const char*>(data);
  std::uint32_t done = 0;
  while (done < count) {
    ssize_t n = write(static_cast<int>(handle), bytes + done, count - done);
    if (n > 0) {
      done += static_cast<std::uint32_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd ready = {static_cast<int>(handle), POLLOUT, 0};
      if (poll(&ready, 1, -1) < 0 && errno != EINTR) break;
    } else {
      break;
    }
  }
  *written = done;
  return done == count;
}

bool GetConsoleMode(Handle handle, std::uint32_t* mode) {
  *mode = 0;
  return isatty(static_cast<int>(handle)) == 1;
}

}  // namespace os
