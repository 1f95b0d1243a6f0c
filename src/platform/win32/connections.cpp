// On Windows the program is a CGI program only: it is never started as a FastCGI responder.
#include "platform/platform.h"

namespace os {

bool standard_input_listens() { return false; }
Handle accept_connection(Handle) { return -1; }
int wait_for_input(const Handle*, bool*, int) { return -1; }
long read_connection(Handle, void*, std::uint32_t) { return -1; }
void close_connection(Handle) {}

}  // namespace os
