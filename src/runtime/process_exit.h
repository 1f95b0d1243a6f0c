#pragma once

#include <cstdint>

extern std::int32_t exit_code;

// The finalisation of the start-up steps, run first by the exit sequence: for a FastCGI
// responder, the end of the request under way. Null when there is none.
extern void (*exit_finalisation)();

// Sets the exit status and runs the exit sequence: the runtime-error report if one is recorded,
// the flush of the standard streams (never closed), a CGI request's unread body, and the exit.
[[noreturn]] void end_process(std::int32_t status);
[[noreturn]] void exit_sequence();
