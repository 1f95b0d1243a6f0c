/*
 * Parses a signed integer whose base is chosen by a prefix after the sign, giving 0 for malformed
 * or out-of-range text, so that callers cannot tell it from a written zero.
 */
#include "datetime/whole_number.h"

namespace {

int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  // Above every base used below, so the digit check rejects it.
  return 99;
}

}  // namespace

std::int32_t read_whole_number(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';

  unsigned base = 10;
  if (i < text.size()) {
    char c = text[i];
    if (c == '$' || c == 'x' || c == 'X') {
      base = 16;
      ++i;
    } else if (c == '0' && i + 1 < text.size() && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
      base = 16;
      i += 2;
    } else if (c == '%') {
      base = 2;
      ++i;
    } else if (c == '&') {
      base = 8;
      ++i;
    }
  }
  if (i == text.size()) return 0;  // no digits

  // Decimal may reach 2^31 for a negative value; other bases fill 32 bits.
  const std::uint64_t limit = base == 10 ? (negative ? 0x80000000u : 0x7FFFFFFFu) : 0xFFFFFFFFu;
  std::uint64_t value = 0;
  for (; i < text.size(); ++i) {
    auto digit = static_cast<unsigned>(digit_value(text[i]));
    if (digit >= base) return 0;
    value = value * base + digit;
    // Checked after each digit, so the next 64-bit multiplication cannot overflow.
    if (value > limit) return 0;
  }
  auto pattern = static_cast<std::uint32_t>(value);
  // "$FFFFFFFF" fills all 32 bits and reads as -1; negating as unsigned lets -2147483648 through
  // without signed overflow.
  return static_cast<std::int32_t>(negative ? 0u - pattern : pattern);
}
