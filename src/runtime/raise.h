// Raising an exception. Nothing in the program catches one: a raise runs the clean-up of every
// active protected region, innermost first, then reports the exception and ends the process.
// No stack is unwound and nothing is allocated, so this also works from a fault handler.
//
// The failure path, from a failed page write to the process's end:
//   check_io (check_io.cpp) finds io_result set by the stream's failed write
//   -> raise_exception (here): the EInOutError and its callers, walked along the frame chain
//   -> propagate: each protected region's clean-up, innermost first, each re-raising
//   -> hook 1, unhandled_exception_hook = report_unhandled_exception (report.cpp): the report
//   -> end_process(217) (process_exit.cpp) -> exit_sequence:
//      hook 2, exit_finalisation: a FastCGI request's end, its report in its output
//      the streams flushed, a CGI body read, ExitProcess(217)
// A processor fault or memory exhaustion enters through raise_fatal_error (fatal_error.cpp) and
// hook 3, fatal_error_hook, which turns it into an exception raised on the same path.
#pragma once

#include "platform/platform.h"
#include "runtime/exception.h"

// In a function built with frame pointers: the frame of its caller, where a raise on the
// caller's behalf starts its walk.
#define CALLER_FRAME() (os::calling_frame())

struct RaisedException {
  Exception* exception;
  const void* address;      // where it was raised: a return address, or a faulting instruction
  bool at_instruction;      // which of the two
  const void* callers[16];  // return addresses, innermost first
  int caller_count;
};

// A scope whose clean-up sees every exception that leaves it. The clean-up releases what the
// scope owns and then calls reraise_exception(); it never returns.
struct ProtectedRegion {
  void (*clean_up)(ProtectedRegion& region);
  ProtectedRegion* outer;
};

// Enters a region for the lifetime of the guard; leaving normally pops it.
class RegionGuard {
 public:
  explicit RegionGuard(ProtectedRegion& region);
  ~RegionGuard();
  RegionGuard(const RegionGuard&) = delete;
  RegionGuard& operator=(const RegionGuard&) = delete;

 private:
  ProtectedRegion& region_;
};

using UnhandledExceptionHook = void (*)(const RaisedException& raised);
extern UnhandledExceptionHook unhandled_exception_hook;

// Bounds the caller walks: frames at or above it are not the program's.
extern const void* stack_top;

// With no region left, the exception is reported and the process ends with status 217.
[[noreturn]] void raise_exception(Exception* exception, const void* address, const void* frame,
                                  bool at_instruction = false);
[[noreturn]] void reraise_exception();

// Empties the stacks of regions and raised exceptions, as at start-up.
void reset_raised_exceptions();

// The innermost exception in flight, or null; and its removal, for code that resumes after a
// raise. The program never resumes: these exist for the tests that catch a raise
// (tests/support/capture_raise.h).
const RaisedException* current_raised_exception();
void forget_raised_exception();
