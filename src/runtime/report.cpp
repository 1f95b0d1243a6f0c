#include "runtime/report.h"

#include <cstdio>

#include "runtime/backtrace_line.h"
#include "runtime/caller_walk.h"
#include "runtime/check_io.h"
#include "runtime/fatal_error.h"

namespace {

void write_checked_line(std::string_view text) {
  write_text(0, report_output, text);
  check_io();
  end_line(report_output);
  check_io();
}

// The report under way, and its next line; a failed write re-enters the report, which then goes
// on from there instead of reporting its own failure.
const RaisedException* subject = nullptr;
int next_line = 0;

void write_report_line(const RaisedException& raised, int index) {
  BacktraceLine line;
  const int caller_lines = raised.caller_count;
  if (index == 0) {
    char hex[code_address_digits + 1];
    int n = std::snprintf(line, sizeof line,
                          "An unhandled exception occurred at %.*s :", static_cast<int>(sizeof hex),
                          code_address_text(raised.address, hex).data());
    write_checked_line({line, static_cast<std::size_t>(n)});
  } else if (index == 1) {
    // Class and message as one text; messages are short, so this line is never cut.
    char text[sizeof raised.exception->message + 64];
    int n = std::snprintf(text, sizeof text, "%s : %s", raised.exception->class_name,
                          raised.exception->message);
    write_checked_line({text, static_cast<std::size_t>(n)});
  } else if (index == 2) {
    write_checked_line(backtrace_line(raised.address, line, raised.at_instruction));
  } else if (index < 3 + caller_lines) {
    write_checked_line(backtrace_line(raised.callers[index - 3], line));
  } else {
    write_checked_line("");
  }
}

}  // namespace

void report_unhandled_exception(const RaisedException& raised) {
  if (subject == nullptr) subject = &raised;
  const int line_count = 4 + subject->caller_count;
  while (next_line < line_count) write_report_line(*subject, next_line++);
}

void report_fatal_error() {
  // An error before start-up bound the streams is reported all the same.
  if (report_output.mode == StreamMode::closed) init_standard_streams();
  BacktraceLine line;
  char hex[code_address_digits + 1];
  int n = std::snprintf(line, sizeof line, "Runtime error %u at %.*s", fatal_code,
                        static_cast<int>(sizeof hex), code_address_text(fatal_address, hex).data());
  write_text(0, report_output, {line, static_cast<std::size_t>(n)});
  end_line(report_output);
  write_text(0, report_output, backtrace_line(fatal_address, line, fatal_at_instruction));
  end_line(report_output);
  write_caller_lines(report_output, fatal_address, fatal_frame);
  end_line(report_output);
}

void write_caller_lines(TextStream& stream, const void* address, const void* frame) {
  // Nine lines on a standard handle; a frame that cannot be read ends the walk quietly.
  const WalkRule rule = {.most = is_standard_handle(stream.handle) ? 9 : 257,
                         .outermost_too = true};
  walk_callers(address, frame, rule, [&stream](const void* caller) {
    BacktraceLine line;
    write_text(0, stream, backtrace_line(caller, line));
    end_line(stream);
  });
}
