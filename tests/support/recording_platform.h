// A stand-in for the standard-handle calls that records every write and fails on request, for
// tests of the stream and of the page logic above it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace recording_platform {

struct Write {
  std::intptr_t handle;
  std::string bytes;
};

// What the next WriteFile does with n bytes: report `written` bytes and success or failure.
struct WriteOutcome {
  bool success;
  std::uint32_t written;
};

extern std::vector<Write> writes;
extern std::function<WriteOutcome(std::uint32_t n)> write_outcome;  // default: all written
extern bool is_console;
extern std::uint32_t console_code_page;

void reset();

}  // namespace recording_platform
