// The conversion errors of date-time rendering, class "EConvertError".
#pragma once

#include <cstdint>

[[noreturn]] void raise_illegal_format_character();
[[noreturn]] void raise_invalid_date(std::uint16_t year, std::uint16_t month, std::uint16_t day);
