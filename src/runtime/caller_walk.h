// The one walk along the frame chain: the callers of a routine, outward, each by its return
// address. Its stop rule is the caller's: how many callers, where the program's own stack ends,
// and whether the outermost caller (the one with no frame of its own) counts.
#pragma once

#include "platform/platform.h"

struct WalkRule {
  int most;                         // callers at the most
  const void* stack_end = nullptr;  // frames at or past it are not walked; null: no bound
  bool outermost_too = false;       // the caller with no frame of its own counts, and ends it
};

// Calls visit(return_address) for each caller of the routine that runs `address` in `frame`,
// while the chain can be read and goes outward; returns how many it visited. Never faults.
template <typename Visit>
int walk_callers(const void* address, const void* frame, WalkRule rule, Visit visit) {
  int count = 0;
  while (frame != nullptr && count < rule.most &&
         (rule.stack_end == nullptr || frame < rule.stack_end)) {
    os::CallerFrame caller;
    if (!os::read_caller_frame(address, frame, caller) || caller.return_address == nullptr) break;
    if (caller.frame == nullptr && !rule.outermost_too) break;
    visit(caller.return_address);
    ++count;
    // A chain that does not go outward is damaged: it ends here.
    if (caller.frame == nullptr || caller.frame <= frame) break;
    address = caller.return_address;
    frame = caller.frame;
  }
  return count;
}
