// Frame chains: calling a routine as the outermost one, and reading frames that may be damaged.

#include "platform/win32/system.h"

#if defined(__x86_64__)
// The routine is in RCX. A null frame pointer makes the routine's saved caller frame null; the
// 32-byte home area the callee may use follows the push, which also aligns the stack. The unwind
// notes let the system walk through this frame when it dispatches a fault.
asm(R"(
  .text
  .p2align 4
  .globl cgiclock_call_as_outermost
  .def cgiclock_call_as_outermost; .scl 2; .type 32; .endef
  .seh_proc cgiclock_call_as_outermost
cgiclock_call_as_outermost:
  push %rbp
  .seh_pushreg %rbp
  sub $32, %rsp
  .seh_stackalloc 32
  .seh_endprologue
  xor %ebp, %ebp
  call *%rcx
  add $32, %rsp
  pop %rbp
  ret
  .seh_endproc
)");
#else
// The routine is the argument on the stack. A null frame pointer makes the routine's saved
// caller frame null; 8 more bytes keep the stack aligned for the call.
asm(R"(
  .text
  .p2align 4
  .globl _cgiclock_call_as_outermost
_cgiclock_call_as_outermost:
  push %ebp
  mov 8(%esp), %eax
  xor %ebp, %ebp
  sub $8, %esp
  call *%eax
  add $8, %esp
  pop %ebp
  ret
)");
#endif

extern "C" void cgiclock_call_as_outermost(void (*routine)());

namespace os {

void call_as_outermost(void (*routine)()) { cgiclock_call_as_outermost(routine); }

bool read_memory(const void* address, void* buffer, std::size_t size) {
  SIZE_T done = 0;
  return ::ReadProcessMemory(::GetCurrentProcess(), address, buffer, size, &done) != FALSE &&
         done == size;
}

}  // namespace os
