// The chain of frames that frame pointers make: each frame holds its caller's frame and the
// return address into the caller.
#pragma once

struct CallerFrame {
  const void* frame;
  const void* return_address;
};

// False when the frame cannot be read (a damaged chain); never faults.
bool read_caller_frame(const void* frame, CallerFrame& caller);
