/*
 * Sends a fatal runtime error to the installed hook, which raises it as an exception and does not
 * return. While the hook is null, the error is recorded instead and the process ends with its code
 * as status.
 */
#include "runtime/fatal_error.h"

#include "runtime/process_exit.h"
#include "runtime/raise.h"
#include "runtime/runtime_errors.h"

FatalErrorHook fatal_error_hook = nullptr;
std::uint16_t fatal_code = 0;
const void* fatal_address = nullptr;
const void* fatal_frame = nullptr;
bool fatal_at_instruction = false;

[[gnu::noinline]] void on_allocation_failure() {
  // Called from operator new: the report shows where the allocation was asked for.
  raise_fatal_error(203, __builtin_return_address(0), CALLER_FRAME());
}

void raise_fatal_error(std::uint32_t code, const void* address, const void* frame) {
  if (fatal_error_hook != nullptr) fatal_error_hook(code, address, frame);
  fatal_code = static_cast<std::uint16_t>(code);
  fatal_address = address;
  fatal_frame = frame;
  end_process(static_cast<std::int32_t>(code));
}

void raise_processor_fault(std::uint32_t code, const void* address, const void* frame) {
  // Set before the raise because the hook's parameters have no place for it;
  // fatal_error_to_exception and the exit report read it here.
  fatal_at_instruction = true;
  raise_fatal_error(code, address, frame);
}

void fatal_error_to_exception(std::uint32_t code, const void* address, const void* frame) {
  raise_exception(exception_for_runtime_error(code), address, frame, fatal_at_instruction);
}
