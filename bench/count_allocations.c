/* LD_PRELOAD library that counts heap allocations: in all, and from the first write to standard
   output on (the page's writing). Writes "allocations TOTAL PAGE" to the file named by
   ALLOCATION_REPORT when the process exits, however it exits. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static unsigned long total, at_first_write;
static int writing;

/* dlsym itself may allocate: a small static arena serves until the real functions are known. */
static char arena[4096];
static size_t arena_used;
static void* (*real_malloc)(size_t);
static void* (*real_calloc)(size_t, size_t);
static void* (*real_realloc)(void*, size_t);
static ssize_t (*real_write)(int, const void*, size_t);
static void (*real_exit)(int);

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

static void* arena_alloc(size_t size) {
  size = (size + 15) & ~(size_t)15;
  if (arena_used + size > sizeof arena) return NULL;
  void* p = arena + arena_used;
  arena_used += size;
  return p;
}

static void resolve(void) {
  if (real_malloc != NULL) return;
  real_malloc = dlsym(RTLD_NEXT, "malloc");
  real_calloc = dlsym(RTLD_NEXT, "calloc");
  real_realloc = dlsym(RTLD_NEXT, "realloc");
  real_write = dlsym(RTLD_NEXT, "write");
  real_exit = dlsym(RTLD_NEXT, "_exit");
}

void* malloc(size_t size) {
  if (real_malloc == NULL) {
    if (arena_used == 0) resolve();
    if (real_malloc == NULL) return arena_alloc(size);
  }
  ++total;
  return real_malloc(size);
}

void* calloc(size_t count, size_t size) {
  if (real_calloc == NULL) return arena_alloc(count * size); /* zeroed: static */
  ++total;
  return real_calloc(count, size);
}

void* realloc(void* p, size_t size) {
  resolve();
  ++total;
  return real_realloc(p, size);
}

void free(void* p) {
  static void (*real_free)(void*);
  if ((char*)p >= arena && (char*)p < arena + sizeof arena) return;
  if (real_free == NULL) real_free = dlsym(RTLD_NEXT, "free");
  real_free(p);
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
