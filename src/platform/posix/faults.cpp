// SetUnhandledExceptionFilter over signals: faults raised by an instruction reach the filter as
// Win32 exception codes, on an alternate stack so that a stack overflow is caught too.
#include "platform/posix/faults.h"

#include <signal.h>
#include <sys/resource.h>
#include <ucontext.h>

#include <cstdint>

#include "platform/platform.h"
#include "platform/posix/processor_context.h"

namespace os {

struct Context {
  ucontext_t* state;
  bool stack_exhausted;  // the continuation needs stack of its own
};

namespace {

// SIGTRAP: AArch64's trap instruction raises it where x86-64's raises SIGILL.
constexpr int fault_signals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP};

TopLevelExceptionFilter current_filter = nullptr;
std::uintptr_t main_stack_top = 0;

// The handler's own stack, and the stack a continuation runs on after a stack overflow.
alignas(16) char signal_stack[64 * 1024];
alignas(16) char overflow_stack[128 * 1024];

bool in_stack_guard_area(std::uintptr_t address, std::uintptr_t stack_pointer) {
  // Near the stack pointer, on either side: a push or call that found no stack left below it,
  // or a store into a frame just made above it that the stack could not grow to hold. Whatever
  // bounds the stack (its own limit, the address-space limit, a mapping in its way), the fault
  // is where the code is using it.
  constexpr std::uintptr_t near = 64 * 1024;
  if (address + near >= stack_pointer && address <= stack_pointer + near) return true;
  rlimit limit;
  if (main_stack_top == 0 || getrlimit(RLIMIT_STACK, &limit) != 0 ||
      limit.rlim_cur == RLIM_INFINITY)
    return false;
  // The kernel keeps a gap of about 1 MiB below the lowest the stack may grow to.
  std::uintptr_t lowest = main_stack_top - limit.rlim_cur;
  return address + 2 * 1024 * 1024 >= lowest && address < lowest + 1024 * 1024;
}

std::uint32_t exception_code(int signal, const siginfo_t& info, const ucontext_t& state) {
  switch (signal) {
    case SIGSEGV:
    case SIGBUS: {
      auto address = reinterpret_cast<std::uintptr_t>(info.si_addr);
      return in_stack_guard_area(address, posix::stack_pointer_of(state))
                 ? EXCEPTION_STACK_OVERFLOW
                 : EXCEPTION_ACCESS_VIOLATION;
    }
    case SIGILL:
      return info.si_code == ILL_PRVOPC || info.si_code == ILL_PRVREG
                 ? EXCEPTION_PRIV_INSTRUCTION
                 : EXCEPTION_ILLEGAL_INSTRUCTION;
    case SIGTRAP:
      return posix::trap_code(info, state);
    default:
      switch (info.si_code) {
        case FPE_INTDIV:
          return EXCEPTION_INT_DIVIDE_BY_ZERO;
        case FPE_INTOVF:
          return EXCEPTION_INT_OVERFLOW;
        case FPE_FLTDIV:
          return EXCEPTION_FLT_DIVIDE_BY_ZERO;
        case FPE_FLTOVF:
          return EXCEPTION_FLT_OVERFLOW;
        case FPE_FLTUND:
          return EXCEPTION_FLT_UNDERFLOW;
        case FPE_FLTRES:
          return EXCEPTION_FLT_INEXACT_RESULT;
        case FPE_FLTSUB:
          return EXCEPTION_ARRAY_BOUNDS_EXCEEDED;
        default:
          return EXCEPTION_FLT_INVALID_OPERATION;
      }
  }
}

void restore_default_action(int signal) {
  struct sigaction action = {};
  action.sa_handler = SIG_DFL;
  sigaction(signal, &action, nullptr);
}

void on_fault(int signal, siginfo_t* info, void* raw_state) {
  auto* state = static_cast<ucontext_t*>(raw_state);
  TopLevelExceptionFilter filter = current_filter;
  // A signal sent by another process keeps its default action: it is delivered again, unblocked,
  // when this handler returns.
  if (info->si_code <= 0) {
    restore_default_action(signal);
    raise(signal);
    return;
  }
  FaultRecord record = {exception_code(signal, *info, *state), posix::instruction_of(*state)};
  Context context = {state, record.ExceptionCode == EXCEPTION_STACK_OVERFLOW};
  ExceptionPointers pointers = {&record, &context};
  // Otherwise the faulting instruction runs again and meets the default action.
  if (filter == nullptr || filter(&pointers) != EXCEPTION_CONTINUE_EXECUTION)
    restore_default_action(signal);
}

void install_handlers() {
  stack_t alternate = {};
  alternate.ss_sp = signal_stack;
  alternate.ss_size = sizeof signal_stack;
  sigaltstack(&alternate, nullptr);
  struct sigaction action = {};
  action.sa_sigaction = on_fault;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;  // an empty mask, by the initialisation
  for (int signal : fault_signals) sigaction(signal, &action, nullptr);
}

}  // namespace

namespace posix {

void note_main_stack(const void* top) { main_stack_top = reinterpret_cast<std::uintptr_t>(top); }

bool on_main_stack(const void* address, std::size_t size) {
  // Not on the handler's or the continuation's own stack, where the main stack's mapped part
  // is not known.
  const auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
  auto on = [here](const char* stack, std::size_t length) {
    const auto low = reinterpret_cast<std::uintptr_t>(stack);
    return here >= low && here < low + length;
  };
  if (main_stack_top == 0 || on(signal_stack, sizeof signal_stack) ||
      on(overflow_stack, sizeof overflow_stack))
    return false;
  // The entry routine's frame holds its caller's frame and the return address: 16 bytes.
  const auto from = reinterpret_cast<std::uintptr_t>(address);
  return from >= here && size <= main_stack_top + 16 - from && from <= main_stack_top + 16;
}

}  // namespace posix

TopLevelExceptionFilter SetUnhandledExceptionFilter(TopLevelExceptionFilter filter) {
  TopLevelExceptionFilter previous = current_filter;
  current_filter = filter;
  // Without a filter the handlers stay, and give each fault its default action: the same
  // outcome as removing them, at no cost on the way out of every process.
  if (filter != nullptr && previous == nullptr) install_handlers();
  return previous;
}

const void* context_frame(const Context* context) { return posix::frame_of(*context->state); }

void continue_in(Context* context, FaultContinuation target, std::uint32_t code,
                 const void* address, const void* frame) {
  const std::uintptr_t stack_pointer =
      context->stack_exhausted
          ? reinterpret_cast<std::uintptr_t>(overflow_stack + sizeof overflow_stack)
          : posix::stack_pointer_of(*context->state);
  posix::redirect(*context->state, stack_pointer, target, code, address, frame);
}

void reset_floating_point_state(Context* context) { posix::clear_float_flags(*context->state); }

}  // namespace os
