#include "runtime/check_io.h"

#include <cstdio>

#include "runtime/io_errors.h"
#include "runtime/raise.h"
#include "runtime/text_stream.h"

void raise_runtime_error(unsigned code, const void* address, const void* frame) {
  if (const char* message = io_error_message(code)) {
    Exception* exception = new_exception("EInOutError", message);
    exception->io_code = static_cast<std::uint16_t>(code);
    raise_exception(exception, address, frame);
  }
  // Codes outside the I/O table are the process frame's runtime errors.
  char message[40];
  std::snprintf(message, sizeof message, "Unknown Run-Time error : %03u", code);
  raise_exception(new_exception("Exception", message), address, frame);
}

// The raise address is just after the call in the caller, and the caller list starts at the
// caller's frame.
[[gnu::noinline]] void check_io() {
  if (io_result == 0) return;
  unsigned code = io_result;
  io_result = 0;
  raise_runtime_error(code, __builtin_return_address(0), CALLER_FRAME());
}
