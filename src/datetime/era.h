// The era letters "e" and "g": the year within the era and the era's name, in the alternate
// calendar of the thread's locale.
#pragma once

#include <cstdint>

#include "platform/language.h"

// What the thread's locale shows of eras (the system locale's language when the thread's has
// none).
os::EraDisplay thread_era_display();

// Each writes a NUL-terminated text of at most 100 characters into `text` and returns its
// length; the empty text when the platform cannot render the era. Both raise the invalid-date
// conversion error for fields that form no date.
using EraText = char[101];
int era_year_text(int count, std::uint16_t year, std::uint16_t month, std::uint16_t day,
                  EraText& text);
int era_name_text(int count, std::uint16_t year, std::uint16_t month, std::uint16_t day,
                  EraText& text);
