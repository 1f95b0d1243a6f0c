// Frames of code built with frame pointers, where each frame holds its caller's frame and then
// the return address into the caller (x86-64 System V, i386). The 64-bit Windows build keeps
// no such chain and reads its unwind tables instead (win32/unwind_frames.cpp).
#include "platform/platform.h"

namespace os {

bool read_caller_frame(const void*, const void* frame, CallerFrame& caller) {
  const void* words[2];
  if (!read_memory(frame, words, sizeof words)) return false;
  caller = {words[0], words[1]};
  return true;
}

const void* calling_frame() {
  // This function's frame holds the calling routine's, which holds its caller's.
  auto frame = static_cast<const void* const*>(__builtin_frame_address(0));
  return *static_cast<const void* const*>(*frame);
}

}  // namespace os
