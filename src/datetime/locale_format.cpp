/*
 * Defines the two shared locale records; constinit makes a run-time initialiser a compile error.
 */
#include "datetime/locale_format.h"

constinit LocaleFormat default_locale_format;
constinit SystemLocale system_locale;
