// A program built from the same runtime as cgiclock that fails on purpose, in the way its
// argument names, so that tests can check the report and exit status of each failure.
#ifndef _WIN32
#include <sys/resource.h>
#endif

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "datetime/format_date_time.h"
#include "datetime/load_locale_format.h"
#include "fastcgi/responder.h"
#include "platform/platform.h"
#include "runtime/fatal_error.h"
#include "runtime/fault_filter.h"
#include "runtime/program_entry.h"
#include "runtime/text_stream.h"

namespace {

const char* mode = "";

#pragma GCC diagnostic ignored "-Winfinite-recursion"
[[gnu::noinline]] int recurse(int depth) {
  volatile char frame[256];
  frame[0] = static_cast<char>(depth);
  return recurse(depth + 1) + frame[0];
}

[[gnu::noinline]] std::size_t render_unreadable_pattern() {
  // A pattern whose characters lie at an unmapped address: the fault is inside the formatter.
  const char* volatile unmapped = reinterpret_cast<const char*>(16);
  return format_date_time(std::string_view(unmapped, 4), 0, LocaleFormat{}).size();
}

// Ever larger blocks, never touched: the address space or the system's commit limit runs out
// long before the machine's memory does.
void exhaust_memory() {
#ifndef _WIN32
  rlimit limit = {256 << 20, 256 << 20};
  setrlimit(RLIMIT_AS, &limit);
#endif
  std::vector<char*> hoard;
  hoard.reserve(64);
  for (std::size_t size = 16 << 20;; size = std::min(size * 2, SIZE_MAX / 4)) {
    hoard.push_back(new char[size]);
    static_cast<volatile char*>(hoard.back())[0] = 1;
  }
}

// The page routine of this program: one failure per mode, each on its own line.
void failing_page() {
  std::string_view m = mode;
  write_text(0, standard_output, "before the failure");
  end_line(standard_output);
  if (m == "null-read") std::printf("%d", *static_cast<volatile int*>(nullptr));
  if (m == "divide") {
    volatile int zero = 0, one = 1;
    std::printf("%d", one / zero);
  }
  if (m == "illegal") __builtin_trap();
  if (m == "overflow") recurse(0);
  if (m == "datetime-fault") std::printf("%zu", render_unreadable_pattern());
  if (m == "convert-error") {
    LocaleFormat format;
    format.short_date_pattern = "d a";
    date_time_text(0, format);
  }
  if (m == "out-of-memory") exhaust_memory();
}

}  // namespace

int main(int argc, char** argv) {
  mode = argc > 1 ? argv[1] : "";
  std::string_view m = mode;
  if (m == "fault-before-streams") {
    // Only the fault handling: no stream is bound yet.
    os::prepare_process();
    os::SetUnhandledExceptionFilter(os_fault_filter);
    std::printf("%d", *static_cast<volatile int*>(nullptr));
  }
  if (m == "fault-before-hooks" || m == "memory-before-hooks") {
    // The first start-up steps only: the streams are bound, the hooks not yet installed.
    os::prepare_process();
    os::SetUnhandledExceptionFilter(os_fault_filter);
    init_standard_streams();
    io_result = 0;
    if (m == "fault-before-hooks") std::printf("%d", *static_cast<volatile int*>(nullptr));
    exhaust_memory();
  }
  // As cgiclock: a FastCGI responder when started with a listening socket.
  program_entry(failing_page, load_locale_format, serve_fastcgi);
}
