// The whole-number reader over arbitrary texts: never a crash, and plain decimal numbers read as
// the C library reads them.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "datetime/whole_number.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::int32_t value = read_whole_number(text);
  bool plain_decimal = !text.empty() && text.size() <= 9 &&
                       text.find_first_not_of("0123456789") == std::string::npos;
  if (plain_decimal && value != std::atoi(text.c_str())) std::abort();
  return 0;
}
