/*
 * Encodes a null-terminated wide string as UTF-8, byte by byte, into a bounded builder, whose
 * overflow may cut a character midway.
 */
#include "platform/posix/utf8.h"

#include <cstdint>

namespace os::posix {

void put_utf8(const wchar_t* text, TextBuilder& out) {
  for (; *text != L'\0'; ++text) {
    auto c = static_cast<std::uint32_t>(*text);
    // Surrogates and values past Unicode's end, a negative wchar_t included once cast, have no
    // UTF-8 form.
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
    if (c < 0x80) {
      out.put(static_cast<char>(c));
    } else if (c < 0x800) {
      out.put(static_cast<char>(0xC0 | c >> 6));
      out.put(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      // U+20AC, for example, gives E2 82 AC.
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

}  // namespace os::posix
