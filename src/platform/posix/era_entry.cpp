#include "platform/posix/era_entry.h"

#include <langinfo.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace os::posix {
namespace {

// Far beyond any year a date can have (1 to 9999), so clamping changes no comparison with one,
// and small enough that a comparison key cannot overflow.
constexpr long year_bound = 1'000'000;

struct EraDate {
  long year;
  long month;
  long day;
  // Month and day are clamped to two digits, so that the key orders as the date does.
  long key() const { return (year * 100 + month) * 100 + day; }
};

long clamped(long value, long bound) { return std::clamp(value, -bound, bound); }

// "yyyy/mm/dd" (the year may be negative), "+*" or "-*"; `at` moves past it.
bool parse_era_date(const char*& at, EraDate& date) {
  if ((at[0] == '+' || at[0] == '-') && at[1] == '*') {  // no end: beyond every clamped date
    date = {at[0] == '+' ? year_bound + 1 : -year_bound - 1, 1, 1};
    at += 2;
    return true;
  }
  char* end;
  date.year = clamped(std::strtol(at, &end, 10), year_bound);
  if (*end != '/') return false;
  date.month = clamped(std::strtol(end + 1, &end, 10), 99);
  if (*end != '/') return false;
  date.day = clamped(std::strtol(end + 1, &end, 10), 99);
  at = end;
  return true;
}

}  // namespace

bool era_covers(const char* entry, long year, long month, long day) {
  const char* at = std::strchr(entry, ':');
  if (at == nullptr || (at = std::strchr(at + 1, ':')) == nullptr) return false;
  ++at;
  EraDate start, end;
  if (!parse_era_date(at, start) || *at++ != ':') return false;
  if (!parse_era_date(at, end) || *at != ':') return false;
  const EraDate date = {clamped(year, year_bound), clamped(month, 99), clamped(day, 99)};
  const long low = std::min(start.key(), end.key()), high = std::max(start.key(), end.key());
  return low <= date.key() && date.key() <= high;
}

const char* covering_era(locale_t locale, long year, long month, long day) {
  // The C library keeps its era entries as consecutive NUL-terminated strings.
  auto count = static_cast<int>(
      reinterpret_cast<std::intptr_t>(nl_langinfo_l(_NL_TIME_ERA_NUM_ENTRIES, locale)));
  const char* entry = nl_langinfo_l(ERA, locale);
  for (int i = 0; i < count && *entry != '\0'; ++i, entry += std::strlen(entry) + 1)
    if (era_covers(entry, year, month, day)) return entry;
  return nullptr;
}

std::string_view era_format(const char* entry) {
  // direction:offset:start:end:name:format
  const char* at = entry;
  for (int field = 0; field < 5; ++field) {
    at = std::strchr(at, ':');
    if (at == nullptr) return {};
    ++at;
  }
  return at;
}

}  // namespace os::posix
