// Frame chains: calling a routine as the outermost one, and reading frames that may be damaged.

#include "platform/platform.h"
// After the platform header: its macros would replace the platform layer's names.
#include <windows.h>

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

extern "C" void cgiclock_call_as_outermost(void (*routine)());

namespace os {

void call_as_outermost(void (*routine)()) { cgiclock_call_as_outermost(routine); }

bool read_memory(const void* address, void* buffer, std::size_t size) {
  SIZE_T done = 0;
  return ::ReadProcessMemory(::GetCurrentProcess(), address, buffer, size, &done) != FALSE &&
         done == size;
}

}  // namespace os
