/*
 * Implements the standard-handle calls in `os` over shared variables that a test sets and
 * inspects. Writes pass through `write_outcome`, which decides their result, and end up in
 * `writes`. That function is empty until `reset()` installs the default, so `reset()` must run
 * before the first write.
 */
#include "recording_platform.h"

#include <cstdlib>

#include "platform/platform.h"

namespace recording_platform {

std::vector<Write> writes;
std::function<WriteOutcome(std::uint32_t)> write_outcome;
bool is_console = false;
std::uint32_t console_code_page = 0;

void reset() {
  writes.clear();
  write_outcome = [](std::uint32_t n) { return WriteOutcome{true, n}; };
  is_console = false;
  console_code_page = 0;
}

}  // namespace recording_platform

namespace os {

using namespace recording_platform;

Handle GetStdHandle(std::int32_t which) { return 100 - which; }  // 110, 111, 112

bool WriteFile(Handle handle, const void* data, std::uint32_t count, std::uint32_t* written) {
  WriteOutcome outcome = write_outcome(count);
  // The whole offered buffer is recorded even when the outcome is a failure or a short count, so a
  // retry shows up as a further entry.
  writes.push_back({handle, std::string(static_cast<const char*>(data), count)});
  *written = outcome.written;
  return outcome.success;
}

bool GetConsoleMode(Handle, std::uint32_t* mode) {
  *mode = 0;
  return is_console;
}

std::uint32_t GetConsoleOutputCP() { return console_code_page; }

void ExitProcess(std::uint32_t status) { std::_Exit(static_cast<int>(status)); }

}  // namespace os
