// Runs a program to its end and collects what it wrote and how it ended.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct ProcessResult {
  std::string out;
  std::string err;
  int exit_status = -1;  // -1 unless it exited
  int signal = 0;        // the signal that ended it, if one did
};

struct ProcessOptions {
  std::vector<std::string> environment;  // added to a minimal environment
  enum class Stdout { pipe, closed, dev_full } stdout_kind = Stdout::pipe;
  // Stop reading standard output after this many bytes and close it, as a client that hangs up.
  std::size_t close_stdout_after = 0;
};

// For a child about to exec: no blocked or ignored signals, which would survive the exec.
void reset_signal_state();

ProcessResult run_process(const std::vector<std::string>& argv, const ProcessOptions& options = {});
