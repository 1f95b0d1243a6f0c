// The x86-64 processor's state in a fault handler.
#include <cstring>

#include "platform/posix/processor_context.h"

namespace os::posix {

std::uintptr_t stack_pointer_of(const ucontext_t& state) {
  return static_cast<std::uintptr_t>(state.uc_mcontext.gregs[REG_RSP]);
}

const void* instruction_of(const ucontext_t& state) {
  return reinterpret_cast<const void*>(state.uc_mcontext.gregs[REG_RIP]);
}

const void* frame_of(const ucontext_t& state) {
  return reinterpret_cast<const void*>(state.uc_mcontext.gregs[REG_RBP]);
}

void redirect(ucontext_t& state, std::uintptr_t stack_pointer, FaultContinuation target,
              std::uint32_t code, const void* address, const void* frame) {
  greg_t* registers = state.uc_mcontext.gregs;
  // Past the red zone, aligned as at a call, with the faulting instruction as return address.
  stack_pointer = ((stack_pointer - 128) & ~std::uintptr_t{15}) - 8;
  std::memcpy(reinterpret_cast<void*>(stack_pointer), &address, sizeof address);
  registers[REG_RSP] = static_cast<greg_t>(stack_pointer);
  registers[REG_RIP] = reinterpret_cast<greg_t>(target);
  registers[REG_RDI] = static_cast<greg_t>(code);
  registers[REG_RSI] = reinterpret_cast<greg_t>(address);
  registers[REG_RDX] = reinterpret_cast<greg_t>(frame);
}

void clear_float_flags(ucontext_t& state) {
  fpregset_t fp = state.uc_mcontext.fpregs;
  if (fp == nullptr) return;
  fp->mxcsr &= ~0x3Fu;  // SSE exception flags
  fp->swd = 0;          // x87 status: flags and stack top
  fp->ftw = 0;
}

std::uint32_t trap_code(const siginfo_t&, const ucontext_t&) { return EXCEPTION_BREAKPOINT; }

}  // namespace os::posix
