// Exceptions: a class name and a message. Objects are taken from a small fixed pool, so that
// raising works in a fault handler, on an overflowed stack and with memory exhausted.
#pragma once

#include <cstdint>
#include <string_view>

struct Exception {
  const char* class_name;  // static text
  char message[96];        // NUL-terminated; long enough for every message the program makes
  std::uint16_t io_code;   // the I/O code of an "EInOutError", else 0; set, never read here

  std::string_view message_text() const { return message; }
};

// A fresh object, its message cut to fit. Never fails: when the pool runs out (only on
// failures within failure reports) the last object is reused.
Exception* new_exception(const char* class_name, std::string_view message);
