#include "runtime/program_entry.h"

#include <new>

#include "platform/platform.h"
#include "runtime/backtrace_line.h"
#include "runtime/cgi_request.h"
#include "runtime/fatal_error.h"
#include "runtime/fault_filter.h"
#include "runtime/process_exit.h"
#include "runtime/raise.h"
#include "runtime/report.h"
#include "runtime/runtime_errors.h"
#include "runtime/text_stream.h"

void program_entry(void (*page_routine)(), void (*load_settings)(), ResponderEntry responder) {
  os::prepare_process();
  // From here on a processor fault takes the fatal-error road.
  os::SetUnhandledExceptionFilter(os_fault_filter);
  // Memory the operating system's calls could not get takes the road of a failed allocation.
  std::set_new_handler(on_allocation_failure);
  stack_top = __builtin_frame_address(0);

  // Start-up, in this order: the streams, the located backtrace lines, the hooks and the two
  // reusable exceptions, and only then the page's settings, so that a failure while loading
  // them is reported like any other.
  reset_raised_exceptions();
  init_standard_streams();
  io_result = 0;
  install_located_backtrace_line(page_routine);
  unhandled_exception_hook = report_unhandled_exception;
  create_reusable_exceptions();
  fatal_error_hook = fatal_error_to_exception;
  load_settings();

  if (responder != nullptr && os::standard_input_listens()) {
    request_body_unread = false;  // standard input is the listener
    responder(page_routine);      // serves until it is told to stop
  } else {
    read_request_method();
    // The page routine has no caller frame: the caller walks of its failures end at it.
    os::call_as_outermost(page_routine);
  }
  exit_sequence();
}
