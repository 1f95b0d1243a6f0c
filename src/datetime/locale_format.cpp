#include "datetime/locale_format.h"

LocaleFormat default_locale_format;
SystemLocale system_locale;
