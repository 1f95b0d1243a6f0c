// The I/O error codes and their messages.
#pragma once

#include <cstdint>

#define IO_ERROR_MAP(X)              \
  X(2, "File not found")             \
  X(3, "Invalid filename")           \
  X(4, "Too many open files")        \
  X(5, "Access denied")              \
  X(6, "Invalid file handle")        \
  X(15, "Invalid drive specified")   \
  X(100, "Read past end of file")    \
  X(101, "Disk Full")                \
  X(102, "File not assigned")        \
  X(103, "File not open")            \
  X(104, "File not open for input")  \
  X(105, "File not open for output") \
  X(106, "Invalid input")

// The message of an I/O code, or null for a code that is no I/O failure.
inline const char* io_error_message(std::uint32_t code) {
  switch (code) {
#define IO_ERROR_CASE(number, message) \
  case number:                         \
    return message;
    IO_ERROR_MAP(IO_ERROR_CASE)
#undef IO_ERROR_CASE
    default:
      return nullptr;
  }
}
