// Rendering a date-time value through the pattern language.
#pragma once

#include <string_view>

#include "datetime/date_time_value.h"
#include "datetime/locale_format.h"
#include "datetime/short_text.h"

// At most 255 characters. An empty pattern means "C". Raises "EConvertError" for an "a" that
// begins no am/pm marker, and for an era letter on a date before 0001-01-01.
ShortText format_date_time(std::string_view pattern, DateTimeValue value,
                           const LocaleFormat& format);

// The page's line: the short date, and unless the time is midnight, a blank and the long time.
ShortText date_time_text(DateTimeValue value, const LocaleFormat& format);
