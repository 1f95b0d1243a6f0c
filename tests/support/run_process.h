// Runs a program to its end and collects what it wrote and how it ended.
#pragma once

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
};

ProcessResult run_process(const std::vector<std::string>& argv, const ProcessOptions& options = {});
