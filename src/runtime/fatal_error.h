// The single road of a fatal runtime error: an exception once the hook is installed at
// start-up, before that a record that the exit sequence reports.
#pragma once

#include <cstdint>

using FatalErrorHook = void (*)(std::uint32_t code, const void* address, const void* frame);
extern FatalErrorHook fatal_error_hook;

// The record of a fatal error that was not turned into an exception; a non-null address means
// the exit sequence writes the runtime-error report.
extern std::uint16_t fatal_code;
extern const void* fatal_address;
extern const void* fatal_frame;
// Whether the error's address is a faulting instruction rather than a return address.
extern bool fatal_at_instruction;

// Memory exhaustion is runtime error 203; raised at the allocation's caller.
[[noreturn]] void on_allocation_failure();

[[noreturn]] void raise_fatal_error(std::uint32_t code, const void* address, const void* frame);
// The continuation of a processor fault: `address` is the faulting instruction.
[[noreturn]] void raise_processor_fault(std::uint32_t code, const void* address, const void* frame);
[[noreturn]] void fatal_error_to_exception(std::uint32_t code, const void* address,
                                           const void* frame);
