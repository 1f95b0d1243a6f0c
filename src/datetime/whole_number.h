#pragma once

#include <cstdint>
#include <string_view>

// A whole number as locale items write it: blanks and tabs, an optional sign, an optional base
// mark ("$", "x" or "0x" hexadecimal, "%" binary, "&" octal), then digits to the end of the text.
// Decimal must fit 32 signed bits; other bases give the 32-bit pattern of their digits. Anything
// else is no number and reads as 0. (The locale items this program reads are decimal: the other
// bases are the reader's general form, which nothing here supplies.)
std::int32_t read_whole_number(std::string_view text);
