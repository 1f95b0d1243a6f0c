/*
 * Turns a runtime error code into an exception object. I/O codes are tried first, then the two
 * objects made at start-up, then the table, and last a generic text, so every code yields an
 * exception.
 */
#include "runtime/runtime_errors.h"

#include <cstdio>

#include "runtime/io_errors.h"

Exception* out_of_memory_exception = nullptr;
Exception* invalid_pointer_exception = nullptr;

namespace {

// Texts held in place: a table of pointers would cost the program a relocation for each at
// every start, for a table that only a failure reads.
struct RuntimeError {
  std::uint32_t code;
  // Both arrays fit their longest text exactly: "EAccessViolation" is 16 characters plus the NUL,
  // "Invalid floating point operation" 32 plus the NUL.
  char class_name[17];
  char message[33];
};

constexpr RuntimeError runtime_errors[] = {
    {200, "EDivByZero", "Division by zero"},
    {201, "ERangeError", "Range check error"},
    {205, "EOverflow", "Floating point overflow"},
    {206, "EOverflow", "Floating point underflow"},
    {207, "EInvalidOp", "Invalid floating point operation"},
    {215, "EIntOverflow", "Arithmetic overflow"},
    {216, "EAccessViolation", "Access violation"},
    {217, "EControlC", "Control-C hit"},
    {218, "EPrivilege", "Privileged instruction"},
};

}  // namespace

void create_reusable_exceptions() {
  out_of_memory_exception = new_exception("EOutOfMemory", "Out of memory");
  invalid_pointer_exception = new_exception("EInvalidPointer", "Invalid pointer operation");
}

Exception* exception_for_runtime_error(std::uint32_t code) {
  if (const char* message = io_error_message(code)) {
    Exception* exception = new_exception("EInOutError", message);
    exception->io_code = static_cast<std::uint16_t>(code);
    return exception;
  }
  // Before create_reusable_exceptions has run the pointer is null, and 203 falls through to the
  // generic text.
  if (code == 203 && out_of_memory_exception != nullptr) return out_of_memory_exception;
  if (code == 204 && invalid_pointer_exception != nullptr) return invalid_pointer_exception;
  for (const RuntimeError& error : runtime_errors)
    if (error.code == code) return new_exception(error.class_name, error.message);
  // Code 255 gives "Unknown Run-Time error : 255". A local buffer is enough, since new_exception
  // copies the message; it keeps only the class name's pointer, which must be static.
  char message[48];
  std::snprintf(message, sizeof message, "Unknown Run-Time error : %03u", code);
  return new_exception("Exception", message);
}
