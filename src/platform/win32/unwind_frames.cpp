// Frames on 64-bit Windows. The compiler points RBP into the middle of a frame there, not at a
// saved RBP, so there is no chain to follow: each step reads the routine's unwind codes (found
// by the system from its address) and undoes its prologue on paper, reading the stack only
// through read_memory, so that a damaged stack ends the walk instead of faulting.
#include <cstdint>

#include "platform/win32/system.h"

namespace os {
namespace {

constexpr int register_rbp = 5;

enum UnwindOperation : std::uint8_t {
  push_nonvolatile = 0,
  allocate_large = 1,
  allocate_small = 2,
  set_frame_register = 3,
  save_nonvolatile = 4,
  save_nonvolatile_far = 5,
  save_xmm128 = 8,
  save_xmm128_far = 9,
  push_machine_frame = 10,
};

// Slots an operation takes, its own included.
int slots_of(std::uint8_t operation, std::uint8_t info) {
  switch (operation) {
    case allocate_large:
      return info == 0 ? 2 : 3;
    case save_nonvolatile:
    case save_xmm128:
      return 2;
    case save_nonvolatile_far:
    case save_xmm128_far:
      return 3;
    default:
      return 1;
  }
}

}  // namespace

bool read_caller_frame(const void* address, const void* frame, CallerFrame& caller) {
  DWORD64 image_base = 0;
  const auto pc = reinterpret_cast<DWORD64>(address);
  RUNTIME_FUNCTION* function = ::RtlLookupFunctionEntry(pc, &image_base, nullptr);
  if (function == nullptr || frame == nullptr) return false;
  // The unwind information lies in the image itself, which is mapped and trusted.
  const auto* info = reinterpret_cast<const std::uint8_t*>(image_base + function->UnwindData);
  const int version = info[0] & 7, flags = info[0] >> 3;
  const std::uint8_t prologue_size = info[1], code_count = info[2];
  const int frame_register = info[3] & 15, frame_offset = info[3] >> 4;
  const std::uint8_t* codes = info + 4;
  // Only a routine that keeps its frame in RBP can be walked from its frame alone, and only
  // once its prologue has set it up; chained information is never made by our compiler.
  if ((version != 1 && version != 2) || (flags & UNW_FLAG_CHAININFO) != 0 ||
      frame_register != register_rbp || pc - (image_base + function->BeginAddress) < prologue_size)
    return false;

  const std::uintptr_t base = reinterpret_cast<std::uintptr_t>(frame) - 16u * frame_offset;
  std::uintptr_t stack = base;        // the stack pointer, as the prologue is undone
  std::uintptr_t saved_rbp = 0;       // where the caller's RBP was kept
  bool before_frame_register = true;  // codes listed first ran after RBP was set
  for (int i = 0; i < code_count;) {
    const std::uint8_t operation = codes[2 * i + 1] & 15, operation_info = codes[2 * i + 1] >> 4;
    const int slots = slots_of(operation, operation_info);
    if (i + slots > code_count) return false;
    auto slot16 = [&](int k) {
      return std::uint32_t{codes[2 * (i + k)]} | codes[2 * (i + k) + 1] << 8;
    };
    switch (operation) {
      case push_nonvolatile:
        if (before_frame_register) return false;
        if (operation_info == register_rbp) saved_rbp = stack;
        stack += 8;
        break;
      case allocate_small:
        if (!before_frame_register) stack += 8u * operation_info + 8;
        break;
      case allocate_large:
        if (!before_frame_register)
          stack += operation_info == 0 ? 8u * slot16(1) : slot16(1) | slot16(2) << 16;
        break;
      case set_frame_register:
        before_frame_register = false;
        break;
      case save_nonvolatile:
        if (operation_info == register_rbp) saved_rbp = base + 8u * slot16(1);
        break;
      case save_nonvolatile_far:
        if (operation_info == register_rbp) saved_rbp = base + (slot16(1) | slot16(2) << 16);
        break;
      case save_xmm128:
      case save_xmm128_far:
        break;
      default:  // a machine frame (interrupt), or an operation we do not know
        return false;
    }
    i += slots;
  }
  const void* return_address = nullptr;
  const void* caller_frame = nullptr;
  if (saved_rbp == 0 ||
      !read_memory(reinterpret_cast<const void*>(stack), &return_address, sizeof return_address) ||
      !read_memory(reinterpret_cast<const void*>(saved_rbp), &caller_frame, sizeof caller_frame))
    return false;
  caller = {caller_frame, return_address};
  return true;
}

const void* calling_frame() {
  // Two steps out from here: to the calling routine, then to its caller.
  const void* here;
  asm volatile("lea 0(%%rip), %0" : "=r"(here));
  CallerFrame routine, its_caller;
  if (!read_caller_frame(here, __builtin_frame_address(0), routine) ||
      !read_caller_frame(routine.return_address, routine.frame, its_caller))
    return nullptr;
  return its_caller.frame;
}

}  // namespace os
