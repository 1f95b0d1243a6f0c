// The process's start and end: the real calls, with the settings a CGI program needs.
#include <cstdint>

#include "platform/win32/system.h"

namespace os {

// No message box for a fault or a missing file: failures are reported on standard output.
void prepare_process() {
  ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
  // Stack kept back from the main thread for the fault filter, so that a stack overflow still
  // finds room to reach it.
  ULONG guarantee = 64 * 1024;
  ::SetThreadStackGuarantee(&guarantee);
}

void ExitProcess(std::uint32_t status) {
  ::ExitProcess(status);
  for (;;) {
  }
}

}  // namespace os
