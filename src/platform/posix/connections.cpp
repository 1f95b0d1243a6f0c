// The connections of a FastCGI responder: the listening socket it was started with as its
// standard input, the connections taken from it, all non-blocking, and one epoll queue that
// waits on them. The stop signals are blocked except while the queue waits, so a stop that
// comes during a request is seen at the next wait, never lost between a check and the wait.
//
// The listener's open file is shared with the process manager, systemd and the other
// responders, and any of them may clear its O_NONBLOCK at any time (systemd does whenever it
// starts a command with the socket as its input). So nothing here relies on that flag: a
// connection is accepted only once poll shows one waiting, and the socket's receive time-out,
// a setting of the socket itself that none of them touches, bounds to a clock tick the accept
// that loses a connection to another responder in between.
#include <fcntl.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "platform/platform.h"

namespace os {
namespace {

// QUIT as nginx and php-fpm take it, a graceful stop: some supervisors send it (Debian's
// multiwatch passes TERM on as QUIT).
constexpr int stop_signal_numbers[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT};
int event_queue = -1;
volatile sig_atomic_t stop_signal = 0;
sigset_t stop_signals;
sigset_t waiting_mask;  // the mask while the queue waits: the stop signals let through

// The listener is a TCP socket, and so is every connection taken from it.
bool over_tcp = false;
// The size asked for a connection's send buffer.
int send_buffer = 0;
// Over TCP, a connection's receive buffer: 64 KiB, so that a request with a body of some
// kilobytes (a web server's POST) arrives without waiting for its window to open.
constexpr int tcp_receive_buffer = 32 << 10;

// The kernel doubles the size asked for, for its own bookkeeping, and keeps to a least size
// (4,608 bytes on Linux 6) that holds a whole answer of Buffers::size: a client that never
// reads ties no more. A unix connection's data waits in the reader's queue, charged to the
// writer's send buffer; its receive buffer holds nothing of a client's. Over TCP the receive
// buffer bounds what a client sends ahead. Set on each connection: one that was waiting on the
// listener when the process started was made with the kernel's defaults.
bool size_buffers(int socket) {
  return setsockopt(socket, SOL_SOCKET, SO_SNDBUF, &send_buffer, sizeof send_buffer) == 0 &&
         (!over_tcp || setsockopt(socket, SOL_SOCKET, SO_RCVBUF, &tcp_receive_buffer,
                                  sizeof tcp_receive_buffer) == 0);
}

void note_stop(int) { stop_signal = 1; }

// What the listener reports now, without waiting: its poll events, -1 when poll failed.
int listener_events(Handle listener) {
  pollfd listening = {static_cast<int>(listener), POLLIN, 0};
  int n;
  while ((n = poll(&listening, 1, 0)) < 0 && errno == EINTR) {
  }
  return n < 0 ? -1 : listening.revents;
}

// Over TCP, what was read is acknowledged at once rather than after the kernel's delay (up to
// 40 ms): a web server that writes a request in two parts without TCP_NODELAY holds the second
// until the first is acknowledged. The kernel turns the setting off again by itself. Apart, so
// that a read over a unix socket pays nothing for it.
[[gnu::noinline]] void acknowledge_now(int connection) {
  const int on = 1;
  setsockopt(connection, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
}

}  // namespace

bool standard_input_listens() {
  int listening = 0;
  socklen_t size = sizeof listening;
  return getsockopt(0, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) == 0 && listening != 0;
}

bool start_serving(Handle listener, std::uint32_t answer_room) {
  const int fd = static_cast<int>(listener);
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) return false;
  const timeval one_tick = {0, 1000};
  if (setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &one_tick, sizeof one_tick) != 0) return false;
  sockaddr_storage address = {};
  socklen_t address_size = sizeof address;
  over_tcp = getsockname(fd, reinterpret_cast<sockaddr*>(&address), &address_size) == 0 &&
             (address.ss_family == AF_INET || address.ss_family == AF_INET6);
  // A TCP connection takes its buffers' sizes from the listener as it is made, its first
  // window from them: the listener gets them too, for the connections made from now on.
  send_buffer = static_cast<int>(answer_room / 2);
  if (over_tcp && !size_buffers(fd)) return false;
  event_queue = epoll_create1(EPOLL_CLOEXEC);
  if (event_queue < 0) return false;
  sigemptyset(&stop_signals);
  for (int signal : stop_signal_numbers) sigaddset(&stop_signals, signal);
  if (sigprocmask(SIG_BLOCK, &stop_signals, &waiting_mask) != 0) return false;
  for (int signal : stop_signal_numbers) sigdelset(&waiting_mask, signal);
  struct sigaction stop = {};
  stop.sa_handler = note_stop;
  for (int signal : stop_signal_numbers) sigaction(signal, &stop, nullptr);
  return true;
}

int connection_limit() {
  // The descriptors the process has besides its connections: the standard three, the queue,
  // and what a failure report or the locale service may open.
  constexpr rlim_t reserved = 16;
  rlimit limit = {};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 1 << 30;
  return limit.rlim_cur > reserved ? static_cast<int>(limit.rlim_cur - reserved) : 1;
}

Handle accept_connection(Handle listener) {
  for (;;) {
    // Accepted only when it would return at once: a connection waits, or the listener failed.
    if (listener_events(listener) == 0) return no_connection;
    const int connection =
        accept4(static_cast<int>(listener), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (connection >= 0) {
      size_buffers(connection);
      return connection;
    }
    switch (errno) {
      case EAGAIN:  // another process took it first
        return no_connection;
      case EMFILE:
      case ENFILE:
      case ENOBUFS:
      case ENOMEM:
        return out_of_handles;
      case EBADF:
      case EINVAL:
      case ENOTSOCK:
      case EOPNOTSUPP:
      case EFAULT:
        return listener_failed;
      default:  // EINTR, or a connection gone or failed before it was taken: the next one
        continue;
    }
  }
}

bool connection_waiting(Handle listener) {
  const int events = listener_events(listener);
  return events > 0 && (events & POLLIN) != 0;
}

long read_connection(Handle connection, void* buffer, std::uint32_t size) {
  for (;;) {
    const ssize_t n = read(static_cast<int>(connection), buffer, size);
    if (n > 0 && over_tcp) acknowledge_now(static_cast<int>(connection));
    if (n >= 0) return static_cast<long>(n);
    if (errno == EAGAIN || errno == EWOULDBLOCK) return nothing_now;
    if (errno != EINTR) return -1;
  }
}

long send_connection(Handle connection, const void* data, std::uint32_t size) {
  for (;;) {
    // Over TCP each answer is a segment of its own (MSG_EOR), which the send buffer's bound
    // applies to: else later answers join the last one unsent, up to 64 KiB, past any bound.
    const ssize_t n =
        send(static_cast<int>(connection), data, size, MSG_NOSIGNAL | (over_tcp ? MSG_EOR : 0));
    if (n >= 0) return static_cast<long>(n);
    if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
    if (errno != EINTR) return -1;
  }
}

long unsent_output(Handle connection) {
  int unsent = 0;
  return ioctl(static_cast<int>(connection), SIOCOUTQ, &unsent) == 0 ? unsent : -1;
}

ConnectionMemory connection_memory() {
  // Measured on Linux 6 (bench/connection_memory.py), with the buffers start_serving asks for:
  // over a unix socket, an idle connection's socket, descriptor and event-queue entry 1.5 to 2.6
  // KiB, its send buffer full of answers a client never reads 5.2 to 6.6 KiB more; over TCP 3.8
  // KiB, and both buffers full 62 KiB more.
  constexpr std::int64_t unix_socket_memory = 2816;
  constexpr std::int64_t unix_buffer_memory = 8192;
  constexpr std::int64_t tcp_socket_memory = 4096;
  constexpr std::int64_t tcp_buffer_memory = 73728;
  return over_tcp ? ConnectionMemory{tcp_socket_memory, tcp_buffer_memory}
                  : ConnectionMemory{unix_socket_memory, unix_buffer_memory};
}

void close_connection(Handle connection) { close(static_cast<int>(connection)); }

namespace {
bool control(int operation, Handle handle, std::uint32_t token, Interest interest) {
  epoll_event event = {};
  event.data.u32 = token;
  switch (interest) {
    case Interest::output:
      event.events = EPOLLOUT;
      break;
    case Interest::progress:
      // Edge-triggered: once for each time the client reads or writes, however much is left.
      event.events = EPOLLIN | EPOLLOUT | EPOLLET;
      break;
    default:
      event.events = EPOLLIN;
  }
  // Many processes may wait on one listener: a new connection wakes one of them, not all.
  if (interest == Interest::accept) event.events |= EPOLLEXCLUSIVE;
  return epoll_ctl(event_queue, operation, static_cast<int>(handle), &event) == 0;
}
}  // namespace

bool watch(Handle handle, std::uint32_t token, Interest interest) {
  return control(EPOLL_CTL_ADD, handle, token, interest);
}

bool rewatch(Handle handle, std::uint32_t token, Interest interest) {
  return control(EPOLL_CTL_MOD, handle, token, interest);
}

void unwatch(Handle handle) {
  epoll_event unused = {};
  epoll_ctl(event_queue, EPOLL_CTL_DEL, static_cast<int>(handle), &unused);
}

int wait_for_events(Event* events, int capacity, int timeout_ms) {
  epoll_event ready[64];
  if (capacity > 64) capacity = 64;
  const int n = epoll_pwait(event_queue, ready, capacity, timeout_ms, &waiting_mask);
  if (n < 0) return errno == EINTR ? 0 : -1;
  for (int i = 0; i < n; ++i)
    events[i] = {ready[i].data.u32, (ready[i].events & (EPOLLHUP | EPOLLERR)) != 0};
  return n;
}

bool stop_requested() { return stop_signal != 0; }

bool wait_for_output(Handle connection, int timeout_ms) {
  const std::int64_t end = monotonic_milliseconds() + timeout_ms;
  for (std::int64_t left = timeout_ms; left > 0; left = end - monotonic_milliseconds()) {
    pollfd waiting = {static_cast<int>(connection), POLLOUT, 0};
    const int n = poll(&waiting, 1, static_cast<int>(left));
    if (n > 0) return (waiting.revents & POLLOUT) != 0;
    if (n < 0 && errno != EINTR) return false;
  }
  return false;
}

void* allocate_pages(std::size_t size) {
  void* pages = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return pages == MAP_FAILED ? nullptr : pages;
}

void release_pages(void* pages, std::size_t size) { munmap(pages, size); }

}  // namespace os
