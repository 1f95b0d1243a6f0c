// AArch64's integer division by zero gives 0 and raises nothing. The code is built to check
// each divisor it cannot prove is not zero (-fsanitize=integer-divide-by-zero) and to call this
// routine when one is: it raises the fault the processor would have, a trap of its own that the
// fault handler names a division by zero, at the call in the dividing routine.
#include "platform/posix/processor_context.h"

// The trap below is BRK #division_trap.
static_assert(os::posix::division_trap == 0xD1);

// The compiler's name for the routine; its arguments (the check's description, the dividend and
// the divisor) the report does not need. A lone instruction without a frame of its own: the
// dividing routine's frame and return address stay in place for the report.
asm(R"(
    .text
    .globl __ubsan_handle_divrem_overflow_abort
    .type __ubsan_handle_divrem_overflow_abort, %function
__ubsan_handle_divrem_overflow_abort:
    brk #0xD1
    .size __ubsan_handle_divrem_overflow_abort, . - __ubsan_handle_divrem_overflow_abort
)");
