/* The limit of any FastCGI responder: one that does no work. It reads each request's records
   and, at the end of its body, sends an answer made once at start-up (cgiclock's page under the
   C locale, its date line fixed), with one read, one send and at most one wait per request, as
   cgiclock does. Started as spawn-fcgi starts a responder: a listening socket as its standard
   input. A yardstick for bench/fastcgi, not a server: no bounds, no limits. */
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "page_text.h"

enum { max_descriptors = 4096, buffer_size = 65536, header_size = 8 };
enum { begin_request = 1, end_request = 3, stdin_stream = 5, stdout_stream = 6, keep_conn = 1 };

struct connection {
  size_t used;
  int keep;  /* the web server keeps the connection after the request */
  unsigned char data[buffer_size];
};
static struct connection* connections[max_descriptors];

/* The answer, and where its three records keep the request's id. */
static unsigned char answer[4096];
static size_t answer_size;
static size_t id_at[3];

static void put_record(int type, const void* content, size_t length, int which) {
  unsigned char* at = answer + answer_size;
  const unsigned char header[header_size] = {1, (unsigned char)type, 0, 1,
                                             (unsigned char)(length >> 8),
                                             (unsigned char)(length & 0xFF), 0, 0};
  memcpy(at, header, header_size);
  memcpy(at + header_size, content, length);
  id_at[which] = answer_size + 2;
  answer_size += header_size + length;
}

static void make_answer(void) {
  char page[2048];
  int length = snprintf(page, sizeof page, "%s" PAGE_FROM_DATE, PAGE_BEFORE_DATE,
                        "12/16/26 12:00:00");
  const unsigned char end[8] = {0};
  put_record(stdout_stream, page, (size_t)length, 0);
  put_record(stdout_stream, "", 0, 1);
  put_record(end_request, end, sizeof end, 2);
}

static void drop(int epoll, int fd) {
  epoll_ctl(epoll, EPOLL_CTL_DEL, fd, NULL);
  close(fd);
  free(connections[fd]);
  connections[fd] = NULL;
}

/* Every whole record in the buffer: a request's empty stdin record gets the answer. False when
   the connection is to close. */
static int serve(int fd, struct connection* c) {
  size_t at = 0;
  while (c->used - at >= header_size) {
    const unsigned char* h = c->data + at;
    const size_t length = (size_t)h[4] << 8 | h[5], whole = header_size + length + h[6];
    if (c->used - at < whole) break;
    if (h[1] == begin_request && length >= 3) c->keep = h[header_size + 2] & keep_conn;
    if (h[1] == stdin_stream && length == 0) {
      for (int i = 0; i < 3; ++i) memcpy(answer + id_at[i], h + 2, 2);
      if (send(fd, answer, answer_size, MSG_NOSIGNAL) != (ssize_t)answer_size || !c->keep)
        return 0;
    }
    at += whole;
  }
  memmove(c->data, c->data + at, c->used - at);
  c->used -= at;
  return 1;
}

int main(void) {
  make_answer();
  const int listener = 0;
  const int epoll = epoll_create1(0);
  struct epoll_event event = {.events = EPOLLIN, .data.fd = listener};
  if (epoll < 0 || epoll_ctl(epoll, EPOLL_CTL_ADD, listener, &event) != 0) return 1;
  for (;;) {
    struct epoll_event ready[64];
    const int count = epoll_wait(epoll, ready, 64, -1);
    for (int i = 0; i < count; ++i) {
      const int fd = ready[i].data.fd;
      if (fd == listener) {
        const int client = accept4(listener, NULL, NULL, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (client < 0 || client >= max_descriptors) {
          if (client >= 0) close(client);
          continue;
        }
        connections[client] = calloc(1, sizeof *connections[client]);
        struct epoll_event watch = {.events = EPOLLIN, .data.fd = client};
        if (connections[client] == NULL || epoll_ctl(epoll, EPOLL_CTL_ADD, client, &watch) != 0)
          drop(epoll, client);
        continue;
      }
      struct connection* c = connections[fd];
      const ssize_t got = read(fd, c->data + c->used, sizeof c->data - c->used);
      if (got > 0) c->used += (size_t)got;
      if (got == 0 || (got < 0 && errno != EAGAIN) || (got > 0 && !serve(fd, c)) ||
          c->used == sizeof c->data)
        drop(epoll, fd);
    }
  }
}
