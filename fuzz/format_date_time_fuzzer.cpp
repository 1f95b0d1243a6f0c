// format_date_time over arbitrary patterns, values and settings: at most 255 characters, or the
// conversion error and nothing else.
#include <cstdint>
#include <cstdlib>

#include "capture_raise.h"
#include "datetime/format_date_time.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzInput input(data, size);
  // Any eight bytes serve, so NaN, infinities and huge values occur; bytes the input lacks stay
  // zero.
  const auto value = input.value<double>();
  LocaleFormat format;
  format.date_separator = input.value<char>();
  format.time_separator = input.value<char>();
  format.short_date_pattern = std::string_view(input.text());
  format.long_date_pattern = std::string_view(input.text());
  format.short_time_pattern = std::string_view(input.text());
  format.long_time_pattern = std::string_view(input.text());
  format.am_text = std::string_view(input.text());
  format.pm_text = std::string_view(input.text());
  // The remainder plus 1 keeps the index in 1 to 12: a byte of 14 gives 14 % 12 + 1 = 3.
  format.month_names[input.value<std::uint8_t>() % 12 + 1] = std::string_view(input.text());
  format.day_names[input.value<std::uint8_t>() % 7 + 1] = std::string_view(input.text());
  // Taken last, since it uses up the input; unlike the texts above, it may hold NUL bytes.
  const std::string pattern = input.rest();

  // Stays 0 when the call raises, so the length check below then passes.
  std::size_t length = 0;
  auto raised = capture_raise([&] { length = format_date_time(pattern, value, format).size(); });
  if (raised && raised->class_name != "EConvertError") std::abort();
  if (length > 255) std::abort();
  return 0;
}
