/*
 * Gives local wall-clock time in calendar fields, and a separate monotonic millisecond count for
 * measuring intervals.
 */
#include <time.h>

#include <cstdint>

#include "platform/platform.h"
#include "platform/posix/library_memory.h"
#include "platform/posix/zone_watch.h"

namespace os {

void GetLocalTime(SystemTime* now) {
  timespec clock = {};
  clock_gettime(CLOCK_REALTIME, &clock);
  // Comes before the conversion because localtime_r, unlike localtime, need not load the zone's
  // rules itself.
  posix::follow_time_zone(clock.tv_sec);
  // Local time without the zone's rules would be a silently wrong time.
  if (posix::time_zone_lacked_memory()) posix::on_library_memory_exhaustion();
  tm local = {};
  localtime_r(&clock.tv_sec, &local);
  // tm counts years from 1900 and months from 0: 124 and 0 become 2024 and 1.
  now->year = static_cast<std::uint16_t>(local.tm_year + 1900);
  now->month = static_cast<std::uint16_t>(local.tm_mon + 1);
  now->day_of_week = static_cast<std::uint16_t>(local.tm_wday);
  now->day = static_cast<std::uint16_t>(local.tm_mday);
  now->hour = static_cast<std::uint16_t>(local.tm_hour);
  now->minute = static_cast<std::uint16_t>(local.tm_min);
  // The Win32 clock never reports a leap second.
  now->second = static_cast<std::uint16_t>(local.tm_sec > 59 ? 59 : local.tm_sec);
  // Truncated, so 999,999,999 ns gives 999 and never carries into the second.
  now->milliseconds = static_cast<std::uint16_t>(clock.tv_nsec / 1'000'000);
}

// Only differences mean anything; setting the wall clock does not shift them, so wait_for_output's
// deadline holds.
std::int64_t monotonic_milliseconds() {
  timespec now = {};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

}  // namespace os
