// Runs a program to its end and collects what it wrote and how it ended.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

struct ProcessResult {
  std::string out;
  std::string err;
  int exit_status = -1;    // -1 unless it exited
  int signal = 0;          // the signal that ended it, if one did
  bool hung = false;       // it ran past child_bound_seconds and was killed
  std::string input_left;  // what the program left unread of its standard input
};

struct ProcessOptions {
  std::vector<std::string> environment;  // added to a minimal environment
  enum class Stdout { pipe, closed, dev_full } stdout_kind = Stdout::pipe;
  // A client that hangs up: it takes what arrived before the child's k-th write to standard
  // output, then closes its end (see write_gate.h). 0: it reads to the end.
  int hang_up_before_write = 0;
  // Runs in the child just before the exec: a restriction for the program to run under.
  void (*in_child)() = nullptr;
  // Standard input: a pipe holding these bytes (at most a pipe's buffer), then its end, unless
  // it is left open with nothing more to come.
  std::string input = "";
  bool input_left_open = false;
};

// For a child about to exec: no blocked or ignored signals, which would survive the exec.
void reset_signal_state();

// How long a test's child may run before it is killed: far past what the slowest machine needs,
// so that it never decides a result, and a hang fails in minutes rather than at ctest's limit.
constexpr int child_bound_seconds = 120;
// Waits for the child's end, killing it past the bound (then `hung` is set); its status as
// waitpid gives it.
int wait_for_child(pid_t child, bool& hung);

ProcessResult run_process(const std::vector<std::string>& argv, const ProcessOptions& options = {});
