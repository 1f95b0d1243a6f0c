/* LD_PRELOAD library over the heap:
   - ALLOCATION_REPORT=FILE: at exit, however the process exits, writes "allocations TOTAL PAGE"
     to FILE: every allocation, and those from the first write to standard output on.
   - ALLOCATION_FAIL_FROM=N: the N-th allocation and every later one fail, as when memory is
     exhausted for good.
   - ALLOCATION_FAIL_AT=N: the N-th allocation alone fails, as when memory runs short for a
     moment. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static unsigned long total, at_first_write, fail_from, fail_at;
static int writing, configured;

/* dlsym itself may allocate: a small static arena serves until the real functions are known. */
static char arena[4096];
static size_t arena_used;
static void* (*real_malloc)(size_t);
static void* (*real_calloc)(size_t, size_t);
static void* (*real_realloc)(void*, size_t);
static void (*real_free)(void*);
static ssize_t (*real_write)(int, const void*, size_t);
static void (*real_exit)(int);

static void* arena_alloc(size_t size) {
  size = (size + 15) & ~(size_t)15;
  if (arena_used + size > sizeof arena) return NULL;
  void* p = arena + arena_used;
  arena_used += size;
  return p;
}

static int resolving;

static void resolve(void) {
  if (real_malloc != NULL || resolving) return;
  resolving = 1;
  real_malloc = dlsym(RTLD_NEXT, "malloc");
  real_calloc = dlsym(RTLD_NEXT, "calloc");
  real_realloc = dlsym(RTLD_NEXT, "realloc");
  real_free = dlsym(RTLD_NEXT, "free");
  real_write = dlsym(RTLD_NEXT, "write");
  real_exit = dlsym(RTLD_NEXT, "_exit");
  resolving = 0;
}

/* Counts one allocation; false when it is to fail. */
static int allow(void) {
  if (!configured) {
    configured = 1;
    const char* from = getenv("ALLOCATION_FAIL_FROM");
    fail_from = from != NULL ? strtoul(from, NULL, 10) : 0;
    const char* at = getenv("ALLOCATION_FAIL_AT");
    fail_at = at != NULL ? strtoul(at, NULL, 10) : 0;
  }
  ++total;
  return (fail_from == 0 || total < fail_from) && total != fail_at;
}

/* A refusal as the C library's own heap gives it. */
static void* refused(void) {
  errno = ENOMEM;
  return NULL;
}

void* malloc(size_t size) {
  resolve();
  if (real_malloc == NULL) return arena_alloc(size);
  return allow() ? real_malloc(size) : refused();
}

void* calloc(size_t count, size_t size) {
  resolve();
  if (real_calloc == NULL) return arena_alloc(count * size); /* the arena is zeroed */
  return allow() ? real_calloc(count, size) : refused();
}

void* realloc(void* p, size_t size) {
  resolve();
  return allow() ? real_realloc(p, size) : refused();
}

void free(void* p) {
  if ((char*)p >= arena && (char*)p < arena + sizeof arena) return;
  resolve();
  real_free(p);
}

static void report(void) {
  const char* path = getenv("ALLOCATION_REPORT");
  if (path == NULL) return;
  char line[64];
  int n = snprintf(line, sizeof line, "allocations %lu %lu\n", total,
                   writing ? total - at_first_write : 0);
  int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd >= 0) {
    real_write(fd, line, (size_t)n);
    close(fd);
  }
}

ssize_t write(int fd, const void* data, size_t size) {
  resolve();
  if (fd == 1 && !writing) {
    writing = 1;
    at_first_write = total;
  }
  return real_write(fd, data, size);
}

void _exit(int status) {
  resolve();
  report();
  real_exit(status);
  for (;;) {
  }
}

__attribute__((destructor)) static void at_exit(void) { report(); }
