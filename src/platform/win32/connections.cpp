// On Windows the program is a CGI program only: it is never started as a FastCGI responder.
#include <cstdint>

#include "platform/platform.h"

namespace os {

// The functions here keep no state, make no system call and ignore their arguments, so they may be
// called in any order. Tests and requests answer false, reads, sends and waits give -1,
// accept_connection gives no_connection and allocate_pages null. wait_for_events leaves its event
// array unwritten, and close_connection and release_pages release nothing.
bool standard_input_listens() { return false; }
bool start_serving(Handle, std::uint32_t) { return false; }
int connection_limit() { return 0; }
MemoryRoom memory_room() { return {-1, 1}; }
Handle accept_connection(Handle) { return no_connection; }
ConnectionMemory connection_memory() { return {0, 0}; }
bool connection_waiting(Handle) { return false; }
long read_connection(Handle, void*, std::uint32_t) { return -1; }
long send_connection(Handle, const void*, std::uint32_t) { return -1; }
long unsent_output(Handle) { return -1; }
void close_connection(Handle) {}
bool watch(Handle, std::uint32_t, Interest) { return false; }
bool rewatch(Handle, std::uint32_t, Interest) { return false; }
void unwatch(Handle) {}
int wait_for_events(Event*, int, int) { return -1; }
bool stop_requested() { return false; }
bool wait_for_output(Handle, int) { return false; }
void* allocate_pages(std::size_t) { return nullptr; }
void release_pages(void*, std::size_t) {}

}  // namespace os
