/* Median wall time per process of several programs, measured in turns: each round starts every
   program once, one after the other, so that whatever else the machine is doing weighs on all of
   them alike, and each round starts one program further on, so that none always follows the
   same one. Each program runs with the environment this one was given.
     interleaved_wall [--pipe] ROUNDS WARMUP PROGRAM...
   A program's output is discarded (/dev/null), or with --pipe read through a pipe to its end,
   as a web server reads a CGI program: each write then meets a reader waiting for it.
   Prints one line per program: its path and its median in milliseconds. */
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

static double now_ms(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

static void fail(const char* what, const char* program) {
  fprintf(stderr, "interleaved_wall: cannot %s %s\n", what, program);
  exit(1);
}

/* One run, in milliseconds, from the start to the exit and, through a pipe, the output's end. */
static double run_once(const char* program, int through_pipe) {
  char* argv[] = {(char*)program, NULL};
  posix_spawn_file_actions_t output;
  int ends[2] = {-1, -1};
  pid_t pid;
  int status;
  double start = now_ms();
  posix_spawn_file_actions_init(&output);
  if (through_pipe) {
    if (pipe(ends) != 0) fail("make a pipe for", program);
    posix_spawn_file_actions_adddup2(&output, ends[1], 1);
    posix_spawn_file_actions_addclose(&output, ends[0]);
    posix_spawn_file_actions_addclose(&output, ends[1]);
  } else {
    posix_spawn_file_actions_addopen(&output, 1, "/dev/null", O_WRONLY, 0);
  }
  if (posix_spawn(&pid, program, &output, NULL, argv, environ) != 0) fail("run", program);
  if (through_pipe) {
    char bytes[4096];
    close(ends[1]);
    while (read(ends[0], bytes, sizeof bytes) > 0) continue;
    close(ends[0]);
  }
  if (waitpid(pid, &status, 0) != pid) fail("wait for", program);
  posix_spawn_file_actions_destroy(&output);
  return now_ms() - start;
}

static int by_value(const void* a, const void* b) {
  double x = *(const double*)a, y = *(const double*)b;
  return (x > y) - (x < y);
}

int main(int argc, char** argv) {
  int through_pipe = argc > 1 && strcmp(argv[1], "--pipe") == 0;
  argv += through_pipe;
  argc -= through_pipe;
  if (argc < 4) {
    fprintf(stderr, "usage: interleaved_wall [--pipe] ROUNDS WARMUP PROGRAM...\n");
    return 2;
  }
  int rounds = atoi(argv[1]), warmup = atoi(argv[2]), count = argc - 3;
  char** programs = argv + 3;
  double* times = malloc(sizeof(double) * (size_t)rounds * (size_t)count);
  if (rounds < 1 || warmup < 0 || times == NULL) return 2;
  for (int round = -warmup; round < rounds; ++round)
    for (int turn = 0; turn < count; ++turn) {
      int p = (turn + round + warmup) % count;
      double t = run_once(programs[p], through_pipe);
      if (round >= 0) times[(size_t)p * rounds + round] = t;
    }
  for (int p = 0; p < count; ++p) {
    double* mine = times + (size_t)p * rounds;
    qsort(mine, (size_t)rounds, sizeof *mine, by_value);
    double median = rounds % 2 ? mine[rounds / 2] : (mine[rounds / 2 - 1] + mine[rounds / 2]) / 2;
    printf("%s %.3f\n", programs[p], median);
  }
  return 0;
}
