#pragma once

// Raises the I/O failure when a stream operation has left a code in io_result, clearing the code
// first so that the report's own writes are not suppressed by it.
void check_io();

// Raises the exception for a runtime error code at the given place.
[[noreturn]] void raise_runtime_error(unsigned code, const void* address, const void* frame);
