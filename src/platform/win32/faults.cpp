// The real unhandled-exception filter, seen through the platform layer's record and context.

#include <cstring>

#include "platform/platform.h"
// After the platform header: its macros would replace the platform layer's names.
#include <windows.h>

#if !defined(_M_IX86) && !defined(__i386__)
#error "the fault stand-ins edit the i386 processor context"
#endif

namespace os {

struct Context {
  CONTEXT* state;
  bool stack_exhausted;  // the continuation needs stack of its own
};

namespace {

TopLevelExceptionFilter current_filter = nullptr;
alignas(16) char overflow_stack[128 * 1024];

LONG WINAPI filter_adapter(EXCEPTION_POINTERS* pointers) {
  TopLevelExceptionFilter filter = current_filter;
  if (filter == nullptr) return EXCEPTION_CONTINUE_SEARCH;
  FaultRecord record = {pointers->ExceptionRecord->ExceptionCode,
                        pointers->ExceptionRecord->ExceptionAddress};
  Context context = {pointers->ContextRecord, record.ExceptionCode == EXCEPTION_STACK_OVERFLOW};
  ExceptionPointers ours = {&record, &context};
  return filter(&ours);
}

}  // namespace

TopLevelExceptionFilter SetUnhandledExceptionFilter(TopLevelExceptionFilter filter) {
  TopLevelExceptionFilter previous = current_filter;
  current_filter = filter;
  ::SetUnhandledExceptionFilter(filter != nullptr ? filter_adapter : nullptr);
  return previous;
}

const void* context_frame(const Context* context) {
  return reinterpret_cast<const void*>(context->state->Ebp);
}

// As if the faulting instruction had called target(code, address, frame): the arguments and the
// return address on the stack, aligned as the compiler expects at a call.
void continue_in(Context* context, FaultContinuation target, std::uint32_t code,
                 const void* address, const void* frame) {
  auto stack_pointer = static_cast<std::uintptr_t>(context->state->Esp);
  if (context->stack_exhausted)
    stack_pointer = reinterpret_cast<std::uintptr_t>(overflow_stack + sizeof overflow_stack);
  stack_pointer = (stack_pointer & ~std::uintptr_t{15}) - 4;  // so that the call leaves 16n
  const std::uintptr_t words[4] = {reinterpret_cast<std::uintptr_t>(address), code,
                                   reinterpret_cast<std::uintptr_t>(address),
                                   reinterpret_cast<std::uintptr_t>(frame)};
  stack_pointer -= sizeof words - 4;
  std::memcpy(reinterpret_cast<void*>(stack_pointer), words, sizeof words);
  context->state->Esp = static_cast<DWORD>(stack_pointer);
  context->state->Eip = static_cast<DWORD>(reinterpret_cast<std::uintptr_t>(target));
}

void reset_floating_point_state(Context* context) {
  context->state->FloatSave.StatusWord &= ~0x3Fu;  // x87 exception flags
  DWORD mxcsr;
  std::memcpy(&mxcsr, context->state->ExtendedRegisters + 24, sizeof mxcsr);
  mxcsr &= ~0x3Fu;  // SSE exception flags
  std::memcpy(context->state->ExtendedRegisters + 24, &mxcsr, sizeof mxcsr);
}

}  // namespace os
