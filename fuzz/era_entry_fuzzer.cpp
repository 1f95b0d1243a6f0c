// The reader of the C library's era entries: any entry, against any date, is read without
// overflow or out-of-bounds access.
#include <cstdint>

#include "fuzz_input.h"
#include "platform/posix/era_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzInput input(data, size);
  const auto year = input.value<std::int64_t>();
  const auto month = input.value<std::int64_t>();
  const auto day = input.value<std::int64_t>();
  const std::string entry = input.rest();  // NUL-terminated, as the C library keeps it
  static_cast<void>(os::posix::era_covers(entry.c_str(), year, month, day));
  return 0;
}
