#pragma once

#include <cstdint>

extern std::int32_t exit_code;

// Sets the exit status and runs the exit sequence: the runtime-error report if one is recorded,
// the flush of the standard streams (never closed), and the exit.
[[noreturn]] void end_process(std::int32_t status);
[[noreturn]] void exit_sequence();
