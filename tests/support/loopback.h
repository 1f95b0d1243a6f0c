// A TCP listener on loopback, for the tests that speak TCP: traffic never leaves the machine.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// Listening on 127.0.0.1 at a port the kernel picks, `address` set to where it listens; -1 when
// it cannot be made.
inline int loopback_listener(sockaddr_in& address, int backlog = 8) {
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
      listen(listener, backlog) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    if (listener >= 0) close(listener);
    return -1;
  }
  return listener;
}
