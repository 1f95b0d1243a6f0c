/*
 * Turns a local clock reading into one value, checking its date and its time separately so that
 * one can fail without losing the other.
 */
#include "datetime/clock.h"

DateTimeValue clock_reading_value(const ClockReading& reading) {
  DateTimeValue day_part = 0;
  DateTimeValue time_part = 0;
  if (!day_number_of(reading.year, reading.month, reading.day, day_part)) day_part = 0;
  // A second of 60 is refused, so a leap second gives midnight.
  if (!day_fraction_of(reading.hour, reading.minute, reading.second, reading.milliseconds,
                       time_part))
    time_part = 0;
  return join_date_time(day_part, time_part);
}

DateTimeValue current_date_time() {
  ClockReading reading;
  os::GetLocalTime(&reading);
  return clock_reading_value(reading);
}
