// libfaketime, preloaded into the dynamically linked twin to set its clock.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "preload.h"

// The library built for the processor the tests run on, in Debian's multiarch folder for it.
#if defined(__x86_64__)
inline const std::string faketime_preload =
    preload("/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1");
#elif defined(__aarch64__)
inline const std::string faketime_preload =
    preload("/usr/lib/aarch64-linux-gnu/faketime/libfaketime.so.1");
#else
#error "no libfaketime folder for this processor"
#endif

// The library keeps its clock in shared memory named after the process, and removes it only
// in a destructor that a process ending with _exit never runs: the test removes it.
inline void remove_faketime_memory(pid_t process) {
  const std::string id = std::to_string(process);
  unlink(("/dev/shm/faketime_shm_" + id).c_str());
  unlink(("/dev/shm/sem.faketime_sem_" + id).c_str());
}

inline bool preloads_faketime(const std::vector<std::string>& environment) {
  for (const std::string& variable : environment)
    if (variable == faketime_preload) return true;
  return false;
}
