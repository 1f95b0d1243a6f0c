
#include "platform/platform.h"
// After the platform header: its macros would replace the platform layer's names.
#include <windows.h>

namespace os {

// No message box for a fault or a missing file: failures are reported on standard output.
void prepare_process() {
  ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
  // Stack kept back from the main thread for the fault filter, so that a stack overflow still
  // finds room to reach it.
  ULONG guarantee = 64 * 1024;
  ::SetThreadStackGuarantee(&guarantee);
}

std::uint32_t GetEnvironmentVariableA(const char* name, char* buffer, std::uint32_t size) {
  return ::GetEnvironmentVariableA(name, buffer, size);
}

void ExitProcess(std::uint32_t status) {
  ::ExitProcess(status);
  for (;;) {
  }
}

}  // namespace os
