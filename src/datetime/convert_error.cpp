/*
 * Builds the conversion errors' messages and hands them to one shared helper, which creates the
 * exception and raises it at the place it is given.
 */
#include "datetime/convert_error.h"

#include <cstdio>

#include "runtime/raise.h"

namespace {

[[noreturn, gnu::noinline]] void raise_convert_error(const char* message, const void* address,
                                                     const void* frame) {
  raise_exception(new_exception("EConvertError", message), address, frame);
}

}  // namespace

// Raised at the caller's return address, with the caller's frame as the start of the walk.
[[gnu::noinline]] void raise_illegal_format_character() {
  // The return address is read here, not in the helper, where it would point into this function.
  raise_convert_error("Illegal character in format string", __builtin_return_address(0),
                      CALLER_FRAME());
}

[[gnu::noinline]] void raise_invalid_date(std::uint16_t year, std::uint16_t month,
                                          std::uint16_t day) {
  // The longest message, with three five-digit numbers, takes 17 + 34 characters and the NUL: 52
  // bytes.
  char message[64];
  std::snprintf(message, sizeof message, "%u-%u-%u is not a valid date specification", year, month,
                day);
  raise_convert_error(message, __builtin_return_address(0), CALLER_FRAME());
}
