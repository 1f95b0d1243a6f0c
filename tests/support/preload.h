// The environment entry that preloads a library into a program the tests start. Under qemu-user
// the emulator sets the variable for the program alone: its own dynamic loader, of this
// machine's processor, would take it too and complain on standard error.
#pragma once

#include <string>

inline std::string preload(const std::string& library) {
#ifdef CGICLOCK_UNDER_EMULATOR
  return "QEMU_SET_ENV=LD_PRELOAD=" + library;
#else
  return "LD_PRELOAD=" + library;
#endif
}
