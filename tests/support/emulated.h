// Under qemu-user the kernel sees the emulator, not the program: its system calls, its memory
// and address space. Tests that watch those from outside say so, and are skipped there; what
// the program itself does is checked by every other test.
#pragma once

#include <gtest/gtest.h>

#ifdef CGICLOCK_UNDER_EMULATOR
#define SKIP_UNDER_EMULATOR(reason) GTEST_SKIP() << "under qemu-user: " << reason
#else
#define SKIP_UNDER_EMULATOR(reason) static_cast<void>(0)
#endif
