// The processor's state as a fault handler receives it: the few registers the fault handling
// reads and the redirect it makes, one file for each processor (processor_context_*.cpp).
#pragma once

#include <signal.h>
#include <ucontext.h>

#include <cstdint>

#include "platform/platform.h"

namespace os::posix {

std::uintptr_t stack_pointer_of(const ucontext_t& state);
const void* instruction_of(const ucontext_t& state);
const void* frame_of(const ucontext_t& state);

// Makes the interrupted thread go on in `target(code, address, frame)` as if the instruction at
// `address` had called it, on the stack below `stack_pointer`.
void redirect(ucontext_t& state, std::uintptr_t stack_pointer, FaultContinuation target,
              std::uint32_t code, const void* address, const void* frame);

// Clears the floating-point unit's exception flags, so that the continuation's own arithmetic
// is not taken for the fault again.
void clear_float_flags(ucontext_t& state);

// The immediate of the trap a checked integer division raises where the processor does not
// fault (AArch64).
inline constexpr unsigned division_trap = 0xD1;

// The fault code of a trap instruction (SIGTRAP): the compiler's trap for an impossible path
// is an illegal instruction, as x86-64's ud2 is; any other, a breakpoint.
std::uint32_t trap_code(const siginfo_t& info, const ucontext_t& state);

}  // namespace os::posix
