// What the fault handling offers the rest of the POSIX platform: the extent of the main stack,
// which it knows to tell a stack overflow from other faults.
#pragma once

#include <cstddef>

namespace os::posix {

// Called at process entry with the entry routine's frame: where the program's part of the main
// stack begins, so that a fault in the guard area below it can be told from other access
// violations, and frames below it can be read directly.
void note_main_stack(const void* top);

// Whether every byte of [address, address + size) lies between the calling thread's stack
// pointer and the noted top, on the main stack: memory that is certainly mapped.
bool on_main_stack(const void* address, std::size_t size);

}  // namespace os::posix
