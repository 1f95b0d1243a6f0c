#include "runtime/check_io.h"

#include "runtime/fatal_error.h"
#include "runtime/io_errors.h"
#include "runtime/raise.h"
#include "runtime/runtime_errors.h"
#include "runtime/text_stream.h"

// Raised just after the call in the caller, with the caller's frame starting the caller list.
[[gnu::noinline]] void check_io() {
  if (io_result == 0) return;
  unsigned code = io_result;
  io_result = 0;
  const void* address = __builtin_return_address(0);
  // A code outside the I/O table is no I/O failure but a fatal runtime error.
  if (io_error_message(code) == nullptr) raise_fatal_error(code, address, CALLER_FRAME());
  raise_exception(exception_for_runtime_error(code), address, CALLER_FRAME());
}
