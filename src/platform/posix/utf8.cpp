#include "platform/posix/utf8.h"

namespace os::posix {

void put_utf8(const wchar_t* text, TextBuilder& out) {
  for (; *text != L'\0'; ++text) {
    auto c = static_cast<std::uint32_t>(*text);
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
    if (c < 0x80) {
      out.put(static_cast<char>(c));
    } else if (c < 0x800) {
      out.put(static_cast<char>(0xC0 | c >> 6));
      out.put(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.put(static_cast<char>(0xE0 | c >> 12));
      out.put(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
      out.put(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.put(static_cast<char>(0xF0 | c >> 18));
      out.put(static_cast<char>(0x80 | (c >> 12 & 0x3F)));
      out.put(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
      out.put(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
}

int utf8_character_length(const char* text, int length) {
  if (length <= 0) return 0;
  const auto lead = static_cast<unsigned char>(text[0]);
  const int expected = lead < 0xC2 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : lead < 0xF5 ? 4 : 1;
  if (expected > length) return 1;
  for (int i = 1; i < expected; ++i)
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) return 1;
  return expected;
}

}  // namespace os::posix
