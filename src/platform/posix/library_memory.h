// Memory that the C library could not get inside a stand-in.
#pragma once

namespace os::posix {

// Called when a C library call failed with ENOMEM. Memory exhaustion is never a silent change
// of what the program shows: the program's new handler takes it, as it takes a failed
// allocation, and does not return. Without a handler the stand-in fails as it otherwise would.
void on_library_memory_exhaustion();

// Loads the time zone rules now, so that reading the clock later allocates nothing. Whether
// that ran out of memory shows at the first reading of the clock.
void load_time_zone();
extern bool time_zone_memory_failed;
// Inline: every reading of the clock asks.
inline bool time_zone_lacked_memory() { return time_zone_memory_failed; }

}  // namespace os::posix
