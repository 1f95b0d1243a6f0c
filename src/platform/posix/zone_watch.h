// A long-lived process follows the system's time zone as it changes: once os::watch_time_zone
// was called, follow_time_zone looks at the zone's file.
#pragma once

#include <cstdint>

namespace os::posix {

// Called with the clock's second before each reading of local time: whenever the second is
// another than at the last look, forwards or back (the wall clock may be stepped), the zone's
// file is looked at, and when it is another file or was rewritten since, the rules are read
// anew. Inline, as every request calls it and nearly always returns at once.
void look_at_time_zone(std::int64_t second);
extern bool zone_watched;
extern std::int64_t zone_last_look;  // the second of the last look
inline void follow_time_zone(std::int64_t second) {
  if (second != zone_last_look && zone_watched) look_at_time_zone(second);
}

}  // namespace os::posix
