#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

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

namespace {

// A block whose first write did not take it whole: `n` is that write's result. Partial writes,
// EINTR and EAGAIN go round again; any other failure ends the block.
[[gnu::noinline]] bool write_rest(int fd, const char* bytes, ssize_t n, std::uint32_t count,
                                  std::uint32_t* written) {
  std::uint32_t done = 0;
  for (;;) {
    if (n > 0) {
      done += static_cast<std::uint32_t>(n);
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd ready = {fd, POLLOUT, 0};
      if (poll(&ready, 1, -1) < 0 && errno != EINTR) break;
    } else if (n == 0 || errno != EINTR) {
      break;
    }
    if (done >= count) break;
    n = write(fd, bytes + done, count - done);
  }
  *written = done;
  return done == count;
}

}  // namespace

// One synchronous write of the whole block. A page line nearly always goes out whole at once,
// which is all the common path does.
bool WriteFile(Handle handle, const void* data, std::uint32_t count, std::uint32_t* written) {
  auto bytes = static_cast<const char*>(data);
  ssize_t n = count == 0 ? 0 : write(static_cast<int>(handle), bytes, count);
  if (n == static_cast<ssize_t>(count)) {
    *written = count;
    return true;
  }
  return write_rest(static_cast<int>(handle), bytes, n, count, written);
}

bool GetConsoleMode(Handle handle, std::uint32_t* mode) {
  *mode = 0;
  return isatty(static_cast<int>(handle)) == 1;
}

}  // namespace os
