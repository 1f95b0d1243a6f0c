// Prints the era letters of 2024-02-29 under the user's locale, as the page's formatter renders
// them through the platform's alternate-calendar date formatting.
#include <cstdio>

#include "datetime/clock.h"
#include "datetime/format_date_time.h"
#include "datetime/load_locale_format.h"

int main() {
  load_locale_format();
  const DateTimeValue leap_day = clock_reading_value({2024, 2, 0, 29, 12, 0, 0, 0});
  const ShortText letters = format_date_time("g|gg|e|ee|eee", leap_day, default_locale_format);
  std::printf("%.*s\n", static_cast<int>(letters.size()), letters.view().data());
}
