// Frame chains: calling a routine as the outermost one, and reading frames that may be damaged.
#include <sys/uio.h>
#include <unistd.h>

#include <cstring>

#include "platform/platform.h"
#include "platform/posix/faults.h"

#if defined(__x86_64__)
// rdi: the routine. A null frame pointer makes the routine's saved caller frame null; the extra
// push of the old one keeps the stack aligned for the call.
asm(R"(
  .text
  .p2align 4
  .type cgiclock_call_as_outermost, @function
cgiclock_call_as_outermost:
  push %rbp
  xor %ebp, %ebp
  call *%rdi
  pop %rbp
  ret
  .size cgiclock_call_as_outermost, .-cgiclock_call_as_outermost
)");
#elif defined(__aarch64__)
// x0: the routine. A null frame pointer makes the routine's frame record end the chain; the
// caller's frame pointer and link register are kept in a record of this routine's own.
asm(R"(
  .text
  .p2align 2
  .type cgiclock_call_as_outermost, %function
cgiclock_call_as_outermost:
  stp x29, x30, [sp, #-16]!
  mov x29, xzr
  blr x0
  ldp x29, x30, [sp], #16
  ret
  .size cgiclock_call_as_outermost, .-cgiclock_call_as_outermost
)");
#else
#error "no outermost call for this processor"
#endif

extern "C" void cgiclock_call_as_outermost(void (*routine)());

namespace os {

void call_as_outermost(void (*routine)()) { cgiclock_call_as_outermost(routine); }

bool read_memory(const void* address, void* buffer, std::size_t size) {
  // The live part of the main stack is read directly, so that frames can be read where
  // process_vm_readv is denied (a seccomp filter); anything else through the call that fails
  // instead of faulting.
  if (posix::on_main_stack(address, size)) {
    std::memcpy(buffer, address, size);
    return true;
  }
  iovec local = {buffer, size};
  iovec remote = {const_cast<void*>(address), size};
  return process_vm_readv(getpid(), &local, 1, &remote, 1, 0) == static_cast<ssize_t>(size);
}

}  // namespace os
