// The real unhandled-exception filter, seen through the platform layer's record and context.

#include <cstdint>
#include <cstring>

#include "platform/win32/system.h"

#if !defined(__i386__) && !defined(__x86_64__)
#error "the fault stand-ins edit the i386 or x86-64 processor context"
#endif

namespace os {

struct Context {
  CONTEXT* state;
  bool stack_exhausted;  // the continuation needs stack of its own
};

namespace {

TopLevelExceptionFilter current_filter = nullptr;
alignas(16) char overflow_stack[128 * 1024];

// The stack a continuation runs on after a stack overflow: the thread's recorded limits move
// with it, so that a fault there is still dispatched as one on the thread's own stack.
std::uintptr_t switch_to_overflow_stack() {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"  // the header reads the thread block at [fs/gs:0]
  auto* thread = reinterpret_cast<NT_TIB*>(::NtCurrentTeb());
#pragma GCC diagnostic pop
  thread->StackLimit = overflow_stack;
  thread->StackBase = overflow_stack + sizeof overflow_stack;
  return reinterpret_cast<std::uintptr_t>(overflow_stack + sizeof overflow_stack);
}

LONG WINAPI filter_adapter(EXCEPTION_POINTERS* pointers) {
  TopLevelExceptionFilter filter = current_filter;
  if (filter == nullptr) return EXCEPTION_CONTINUE_SEARCH;
  FaultRecord record = {pointers->ExceptionRecord->ExceptionCode,
                        pointers->ExceptionRecord->ExceptionAddress};
  Context context = {pointers->ContextRecord, record.ExceptionCode == EXCEPTION_STACK_OVERFLOW};
  ExceptionPointers ours = {&record, &context};
  return filter(&ours);
}

// A stack overflow leaves too little stack for the system to search every frame for a handler
// before it gets to the unhandled-exception filter; this handler is asked first, while there is
// still room.
LONG WINAPI stack_overflow_adapter(EXCEPTION_POINTERS* pointers) {
  if (pointers->ExceptionRecord->ExceptionCode != EXCEPTION_STACK_OVERFLOW)
    return EXCEPTION_CONTINUE_SEARCH;
  return filter_adapter(pointers);
}

}  // namespace

TopLevelExceptionFilter SetUnhandledExceptionFilter(TopLevelExceptionFilter filter) {
  static void* overflow_handler = nullptr;
  TopLevelExceptionFilter previous = current_filter;
  current_filter = filter;
  ::SetUnhandledExceptionFilter(filter != nullptr ? filter_adapter : nullptr);
  if (overflow_handler == nullptr && filter != nullptr)
    overflow_handler = ::AddVectoredExceptionHandler(1, stack_overflow_adapter);
  return previous;
}

// Each processor's own calling convention: the two halves below have one shape and differ in
// every register and in where the arguments go.
#if defined(__x86_64__)

const void* context_frame(const Context* context) {
  return reinterpret_cast<const void*>(context->state->Rbp);
}

// As if the faulting instruction had called target(code, address, frame): the arguments in
// RCX, RDX and R8, the caller's 32-byte home area above the return address, and the return
// address at an address of 16n + 8, as at the entry of any function.
void continue_in(Context* context, FaultContinuation target, std::uint32_t code,
                 const void* address, const void* frame) {
  auto stack_pointer = static_cast<std::uintptr_t>(context->state->Rsp);
  if (context->stack_exhausted) stack_pointer = switch_to_overflow_stack();
  stack_pointer = (stack_pointer & ~std::uintptr_t{15}) - 32 - 8;
  std::memcpy(reinterpret_cast<void*>(stack_pointer), &address, sizeof address);
  context->state->Rsp = stack_pointer;
  context->state->Rip = reinterpret_cast<std::uintptr_t>(target);
  context->state->Rcx = code;
  context->state->Rdx = reinterpret_cast<std::uintptr_t>(address);
  context->state->R8 = reinterpret_cast<std::uintptr_t>(frame);
}

void reset_floating_point_state(Context* context) {
  // Exception flags, stack fault and summary bit of the x87 status word; SSE exception flags,
  // in the context and in its saved register area alike.
  context->state->FltSave.StatusWord &= ~0xFFu;
  context->state->FltSave.MxCsr &= ~0x3Fu;
  context->state->MxCsr &= ~0x3Fu;
}

#else

const void* context_frame(const Context* context) {
  return reinterpret_cast<const void*>(context->state->Ebp);
}

// As if the faulting instruction had called target(code, address, frame): the return address
// and then the arguments on the stack, the arguments at an address of 16n, as the compiler
// expects just after a call.
void continue_in(Context* context, FaultContinuation target, std::uint32_t code,
                 const void* address, const void* frame) {
  auto stack_pointer = static_cast<std::uintptr_t>(context->state->Esp);
  if (context->stack_exhausted) stack_pointer = switch_to_overflow_stack();
  const std::uintptr_t words[4] = {reinterpret_cast<std::uintptr_t>(address), code,
                                   reinterpret_cast<std::uintptr_t>(address),
                                   reinterpret_cast<std::uintptr_t>(frame)};
  stack_pointer = (stack_pointer & ~std::uintptr_t{15}) - 16 - 4;
  std::memcpy(reinterpret_cast<void*>(stack_pointer), words, sizeof words);
  context->state->Esp = static_cast<DWORD>(stack_pointer);
  context->state->Eip = static_cast<DWORD>(reinterpret_cast<std::uintptr_t>(target));
}

void reset_floating_point_state(Context* context) {
  // Exception flags, stack fault and summary bit of the x87 status word, in the context and in
  // its extended (FXSAVE) area, whose status word is at byte 2 and MXCSR at byte 24.
  context->state->FloatSave.StatusWord &= ~0xFFu;
  std::uint16_t status;
  std::memcpy(&status, context->state->ExtendedRegisters + 2, sizeof status);
  status &= ~0xFFu;
  std::memcpy(context->state->ExtendedRegisters + 2, &status, sizeof status);
  DWORD mxcsr;
  std::memcpy(&mxcsr, context->state->ExtendedRegisters + 24, sizeof mxcsr);
  mxcsr &= ~0x3Fu;  // SSE exception flags
  std::memcpy(context->state->ExtendedRegisters + 24, &mxcsr, sizeof mxcsr);
}

#endif

}  // namespace os
