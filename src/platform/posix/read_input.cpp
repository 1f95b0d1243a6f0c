// Reading standard input with a bound: the body of a CGI request. Apart from the standard
// handles' writes, which tests replace with recording stand-ins.
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "platform/platform.h"

namespace os {

long read_input(Handle handle, void* buffer, std::uint32_t size, int timeout_ms) {
  const int fd = static_cast<int>(handle);
  for (;;) {
    pollfd ready = {fd, POLLIN, 0};
    const int n = poll(&ready, 1, timeout_ms);
    if (n == 0) return nothing_now;
    if (n > 0) {
      const ssize_t got = read(fd, buffer, size);
      if (got >= 0) return static_cast<long>(got);
    }
    // Interrupted: the bound starts over, which a signal-free CGI process never meets.
    if (errno != EINTR && errno != EAGAIN) return -1;
  }
}

}  // namespace os
