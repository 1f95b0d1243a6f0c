// The conversion of C library date formats into pictures: whatever the format, the picture fits
// its buffer, and a picture it produces renders without a conversion error, since every literal
// letter in it is quoted.
#include <cstdint>
#include <cstdlib>

#include "capture_raise.h"
#include "datetime/format_date_time.h"
#include "fuzz_input.h"
#include "platform/posix/strftime_format.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzInput input(data, size);
  const auto era_tokens = (input.value<std::uint8_t>() & 1) != 0;
  const std::string date_format = input.text();
  const std::string format = input.rest();

  char picture[256];
  os::posix::TextBuilder out(picture, sizeof picture);
  const char separator = os::posix::date_separator_of(date_format);
  if (!os::posix::convert_to_picture(
          format, {date_format, separator == 0 ? '/' : separator, era_tokens}, out))
    return 0;
  if (out.text().size() > sizeof picture) std::abort();

  LocaleFormat locale_format;
  const std::string_view converted = out.text();
  auto raised = capture_raise([&] { format_date_time(converted, 45351.5, locale_format); });
  if (raised) std::abort();
  static_cast<void>(os::posix::date_part_of(format));
  static_cast<void>(os::posix::hour_leading_zero_of(format));
  return 0;
}
