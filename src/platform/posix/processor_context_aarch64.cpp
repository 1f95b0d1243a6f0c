// The AArch64 processor's state in a fault handler. Its floating-point status lives in a record
// of the signal frame's reserved area, found by its magic number.
#include <asm/sigcontext.h>

#include <cstddef>
#include <cstring>

#include "platform/posix/processor_context.h"

namespace os::posix {

namespace {

constexpr std::uint32_t brk(unsigned immediate) { return 0xD4200000u | (immediate << 5); }

std::uint32_t instruction_at(std::uintptr_t address) {
  std::uint32_t instruction = 0;
  std::memcpy(&instruction, reinterpret_cast<const void*>(address), sizeof instruction);
  return instruction;
}

}  // namespace

std::uintptr_t stack_pointer_of(const ucontext_t& state) { return state.uc_mcontext.sp; }

const void* instruction_of(const ucontext_t& state) {
  // A checked division's trap is reported at the dividing routine's call to the check.
  if (instruction_at(state.uc_mcontext.pc) == brk(division_trap))
    return reinterpret_cast<const void*>(state.uc_mcontext.regs[30] - 4);
  return reinterpret_cast<const void*>(state.uc_mcontext.pc);
}

const void* frame_of(const ucontext_t& state) {
  return reinterpret_cast<const void*>(state.uc_mcontext.regs[29]);
}

void redirect(ucontext_t& state, std::uintptr_t stack_pointer, FaultContinuation target,
              std::uint32_t code, const void* address, const void* frame) {
  // No red zone; the stack pointer always 16-byte aligned. The return address is the link
  // register: the continuation's frame record then chains to the faulting routine's.
  state.uc_mcontext.sp = stack_pointer & ~std::uintptr_t{15};
  state.uc_mcontext.pc = reinterpret_cast<std::uintptr_t>(target);
  state.uc_mcontext.regs[0] = code;
  state.uc_mcontext.regs[1] = reinterpret_cast<std::uintptr_t>(address);
  state.uc_mcontext.regs[2] = reinterpret_cast<std::uintptr_t>(frame);
  state.uc_mcontext.regs[30] = reinterpret_cast<std::uintptr_t>(address);
}

void clear_float_flags(ucontext_t& state) {
  auto* record = reinterpret_cast<_aarch64_ctx*>(state.uc_mcontext.__reserved);
  const auto* end = reinterpret_cast<const unsigned char*>(state.uc_mcontext.__reserved) +
                    sizeof state.uc_mcontext.__reserved;
  while (reinterpret_cast<unsigned char*>(record) + sizeof *record <= end && record->magic != 0) {
    if (record->magic == FPSIMD_MAGIC) {
      // The cumulative exception flags: IOC, DZC, OFC, UFC, IXC and IDC.
      reinterpret_cast<fpsimd_context*>(record)->fpsr &= ~0x9Fu;
      return;
    }
    if (record->size == 0) return;
    record =
        reinterpret_cast<_aarch64_ctx*>(reinterpret_cast<unsigned char*>(record) + record->size);
  }
}

std::uint32_t trap_code(const siginfo_t&, const ucontext_t& state) {
  // BRK #0x3E8 (1000): what the compiler emits for __builtin_trap.
  const std::uint32_t instruction = instruction_at(state.uc_mcontext.pc);
  if (instruction == brk(0x3E8)) return EXCEPTION_ILLEGAL_INSTRUCTION;
  return instruction == brk(division_trap) ? EXCEPTION_INT_DIVIDE_BY_ZERO : EXCEPTION_BREAKPOINT;
}

}  // namespace os::posix
