// The local wall clock as a DateTimeValue.
#pragma once

#include "datetime/date_time_value.h"
#include "platform/platform.h"

// The platform's local-time record; its day of the week is not used.
using ClockReading = os::SystemTime;

// Never fails: fields that form no date or time give a day or time part of 0.
DateTimeValue clock_reading_value(const ClockReading& reading);
DateTimeValue current_date_time();
