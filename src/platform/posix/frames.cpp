// Frame chains: calling a routine as the outermost one, and reading frames that may be damaged.
#include <sys/uio.h>
#include <unistd.h>

#include <cstring>

#include "platform/platform.h"
#include "platform/posix/faults.h"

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
