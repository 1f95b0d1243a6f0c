/* Median wall time per process of several programs, measured in turns: each round starts every
   program once, one after the other, so that whatever else the machine is doing weighs on all of
   them alike, and each round starts one program further on, so that none always follows the
   same one. Each program runs with the environment this one was given, its output discarded.
     interleaved_wall ROUNDS WARMUP PROGRAM...
   Prints one line per program: its path and its median in milliseconds. */
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

static double now_ms(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

/* One run, in milliseconds; exits the benchmark if the program cannot be run. */
static double run_once(const char* program, const posix_spawn_file_actions_t* discard) {
  char* argv[] = {(char*)program, NULL};
  pid_t pid;
  int status;
  double start = now_ms();
  if (posix_spawn(&pid, program, discard, NULL, argv, environ) != 0 ||
      waitpid(pid, &status, 0) != pid) {
    fprintf(stderr, "interleaved_wall: cannot run %s\n", program);
    exit(1);
  }
  return now_ms() - start;
}

static int by_value(const void* a, const void* b) {
  double x = *(const double*)a, y = *(const double*)b;
  return (x > y) - (x < y);
}

int main(int argc, char** argv) {
  if (argc < 4) {
    fprintf(stderr, "usage: interleaved_wall ROUNDS WARMUP PROGRAM...\n");
    return 2;
  }
  int rounds = atoi(argv[1]), warmup = atoi(argv[2]), count = argc - 3;
  char** programs = argv + 3;
  double* times = malloc(sizeof(double) * (size_t)rounds * (size_t)count);
  posix_spawn_file_actions_t discard;
  posix_spawn_file_actions_init(&discard);
  posix_spawn_file_actions_addopen(&discard, 1, "/dev/null", O_WRONLY, 0);
  if (rounds < 1 || warmup < 0 || times == NULL) return 2;
  for (int round = -warmup; round < rounds; ++round)
    for (int turn = 0; turn < count; ++turn) {
      int p = (turn + round + warmup) % count;
      double t = run_once(programs[p], &discard);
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
