// The locale service: the real calls, their texts turned into UTF-8.
#include <cstdint>

#include "platform/win32/system.h"

namespace os {
namespace {

// The page declares UTF-8: texts are taken in UTF-16 from the service and handed on in UTF-8,
// whatever the ANSI code page. The counts follow the ANSI calls' rules: the NUL included, and 0
// when the text with its NUL does not fit, in which case nothing is written.
int to_utf8(const wchar_t* text, int length, char* buffer, int size) {
  if (length <= 0) return 0;
  int needed = ::WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
  if (needed <= 0 || needed > size) return 0;
  return ::WideCharToMultiByte(CP_UTF8, 0, text, length, buffer, size, nullptr, nullptr);
}

}  // namespace

Lcid GetUserDefaultLCID() { return ::GetUserDefaultLCID(); }
bool SetThreadLocale(Lcid lcid) { return ::SetThreadLocale(lcid) != FALSE; }
Lcid GetThreadLocale() { return ::GetThreadLocale(); }

int GetLocaleInfoA(Lcid lcid, std::uint32_t item, char* buffer, int size) {
  wchar_t text[256];
  return to_utf8(text, ::GetLocaleInfoW(lcid, item, text, 256), buffer, size);
}

bool date_formats_follow_day() { return false; }

int GetDateFormatA(Lcid lcid, std::uint32_t flags, const SystemTime* date, const char* picture,
                   char* buffer, int size) {
  SYSTEMTIME day = {};
  day.wYear = date->year;
  day.wMonth = date->month;
  day.wDay = date->day;
  wchar_t wide_picture[32];  // the pictures the program asks for are short and ASCII
  int n = 0;
  for (; picture[n] != '\0' && n < 31; ++n) wide_picture[n] = static_cast<wchar_t>(picture[n]);
  wide_picture[n] = L'\0';
  wchar_t text[128];
  return to_utf8(text, ::GetDateFormatW(lcid, flags, &day, wide_picture, text, 128), buffer, size);
}

}  // namespace os
