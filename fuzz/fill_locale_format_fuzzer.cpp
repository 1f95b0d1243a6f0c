// Filling the locale settings from a locale service that answers every query with arbitrary
// bytes: no crash, every text within 255 bytes, the time patterns always on the 24-hour clock.
#include <cstdint>
#include <cstdlib>

#include "datetime/load_locale_format.h"
#include "fake_locale_service.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzInput input(data, size);
  fake_locale_service::reset();
  for (std::uint32_t item = 0x1D; item <= 0x4F; ++item) {
    // Some items fail; others give texts of any length, bytes of any value.
    if ((input.value<std::uint8_t>() & 3) == 0) continue;
    fake_locale_service::items[item] = input.text();
  }
  LocaleFormat format;
  fill_locale_format(0x0411, format);
  auto within_limit = [](std::string_view text) { return text.size() <= 255; };
  for (const auto* field :
       {&format.short_date_pattern, &format.long_date_pattern, &format.am_text, &format.pm_text})
    if (!within_limit(*field)) std::abort();
  for (int i = 1; i <= 12; ++i)
    if (!within_limit(format.month_names[i]) || !within_limit(format.month_abbreviations[i]))
      std::abort();
  if (format.long_time_pattern != "h:nn:ss" && format.long_time_pattern != "hh:nn:ss") std::abort();
  return 0;
}
