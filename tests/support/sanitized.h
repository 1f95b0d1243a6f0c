// Tests that cannot run in a sanitized build say why, and are skipped there.
#pragma once

#include <gtest/gtest.h>

#ifdef CGICLOCK_SANITIZED
#define SKIP_WHEN_SANITIZED(reason) GTEST_SKIP() << "sanitized build: " << reason
#else
#define SKIP_WHEN_SANITIZED(reason) static_cast<void>(0)
#endif
