// Fatal runtime errors: their codes, and how each becomes an exception.
#pragma once

#include <cstdint>

#include "runtime/exception.h"

// Made once at start-up and raised again for every occurrence of their error.
extern Exception* out_of_memory_exception;
// Runtime error 204, a bad heap pointer: made with the other, though nothing here raises it.
extern Exception* invalid_pointer_exception;
void create_reusable_exceptions();

// The exception for a runtime error code: the I/O failure for an I/O code, else the class and
// message of the runtime error table.
Exception* exception_for_runtime_error(std::uint32_t code);
