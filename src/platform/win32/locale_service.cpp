
#include "platform/platform.h"
// After the platform header: its macros would replace the platform layer's names.
#include <windows.h>

namespace os {

Lcid GetUserDefaultLCID() { return ::GetUserDefaultLCID(); }
bool SetThreadLocale(Lcid lcid) { return ::SetThreadLocale(lcid) != FALSE; }
Lcid GetThreadLocale() { return ::GetThreadLocale(); }

int GetLocaleInfoA(Lcid lcid, std::uint32_t item, char* buffer, int size) {
  return ::GetLocaleInfoA(lcid, item, buffer, size);
}

int GetDateFormatA(Lcid lcid, std::uint32_t flags, const SystemTime* date, const char* picture,
                   char* buffer, int size) {
  SYSTEMTIME day = {};
  day.wYear = date->year;
  day.wMonth = date->month;
  day.wDay = date->day;
  return ::GetDateFormatA(lcid, flags, &day, picture, buffer, size);
}

// In the ANSI code page, a character is one byte or a lead byte and its trail byte.
int first_character_length(const char* text, int length) {
  return length >= 2 && ::IsDBCSLeadByte(static_cast<BYTE>(text[0])) ? 2 : 1;
}

}  // namespace os
