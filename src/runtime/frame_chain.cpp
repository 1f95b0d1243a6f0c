/*
 * Reads both words of a frame in one checked copy, caller's frame first.
 */
#include "runtime/frame_chain.h"

#include "platform/platform.h"

bool read_caller_frame(const void* frame, CallerFrame& caller) {
  const void* words[2];
  if (!os::read_memory(frame, words, sizeof words)) return false;
  caller = {words[0], words[1]};
  return true;
}
