// The connections of a FastCGI responder: the listening socket it was started with as its
// standard input, and the connections taken from it.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "platform/platform.h"

namespace os {

bool standard_input_listens() {
  int listening = 0;
  socklen_t size = sizeof listening;
  return getsockopt(0, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) == 0 && listening != 0;
}

Handle accept_connection(Handle listener) {
  for (;;) {
    int connection = accept4(static_cast<int>(listener), nullptr, nullptr, SOCK_CLOEXEC);
    if (connection >= 0) return connection;
    // A connection that went away before it was taken, or a signal: take the next one.
    if (errno != EINTR && errno != ECONNABORTED) return -1;
  }
}

int wait_for_input(const Handle* handles, bool* ready, int count) {
  pollfd waiting[32];
  if (count < 0 || count > 32) return -1;
  for (int i = 0; i < count; ++i) waiting[i] = {static_cast<int>(handles[i]), POLLIN, 0};
  int n;
  do {
    n = poll(waiting, static_cast<nfds_t>(count), -1);
  } while (n < 0 && errno == EINTR);
  for (int i = 0; i < count && n > 0; ++i) ready[i] = waiting[i].revents != 0;
  return n;
}

long read_connection(Handle connection, void* buffer, std::uint32_t size) {
  for (;;) {
    ssize_t n = read(static_cast<int>(connection), buffer, size);
    if (n >= 0 || errno != EINTR) return static_cast<long>(n);
  }
}

void close_connection(Handle connection) { close(static_cast<int>(connection)); }

}  // namespace os
