// A traced thread's system call changed: skipped at its entry, its result set at its exit. The
// one part of tracing that differs by processor.
#pragma once

#include <elf.h>
#include <sys/ptrace.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <sys/user.h>

// At a system call's entry: the call is skipped. False when the registers cannot be changed.
inline bool skip_system_call(pid_t thread) {
#if defined(__x86_64__)
  user_regs_struct registers;
  if (ptrace(PTRACE_GETREGS, thread, nullptr, &registers) != 0) return false;
  registers.orig_rax = static_cast<unsigned long long>(-1);
  return ptrace(PTRACE_SETREGS, thread, nullptr, &registers) == 0;
#elif defined(__aarch64__)
  int number = -1;
  iovec vector = {&number, sizeof number};
  return ptrace(PTRACE_SETREGSET, thread, NT_ARM_SYSTEM_CALL, &vector) == 0;
#else
#error "no system call registers for this processor"
#endif
}

// At a system call's exit: its result becomes `result`.
inline bool set_system_call_result(pid_t thread, long long result) {
#if defined(__x86_64__)
  user_regs_struct registers;
  if (ptrace(PTRACE_GETREGS, thread, nullptr, &registers) != 0) return false;
  registers.rax = static_cast<unsigned long long>(result);
  return ptrace(PTRACE_SETREGS, thread, nullptr, &registers) == 0;
#elif defined(__aarch64__)
  user_regs_struct registers;
  iovec vector = {&registers, sizeof registers};
  if (ptrace(PTRACE_GETREGSET, thread, NT_PRSTATUS, &vector) != 0) return false;
  registers.regs[0] = static_cast<unsigned long long>(result);
  return ptrace(PTRACE_SETREGSET, thread, NT_PRSTATUS, &vector) == 0;
#endif
}
