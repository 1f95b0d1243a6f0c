// The operating-system calls the program is written against. On Windows these are the real
// Win32 functions; elsewhere src/platform/<os>/ supplies stand-ins with the same contracts
// (results, counts that include the terminating NUL, buffer-size rules). System code calls the
// OS only through this header.
#pragma once

#include <cstdint>

namespace os {

using Handle = std::intptr_t;
using Lcid = std::uint32_t;

constexpr std::int32_t STD_INPUT_HANDLE = -10;
constexpr std::int32_t STD_OUTPUT_HANDLE = -11;
constexpr std::int32_t STD_ERROR_HANDLE = -12;

// The platform's local-time record, field for field.
struct SystemTime {
  std::uint16_t year = 0;
  std::uint16_t month = 0;
  std::uint16_t day_of_week = 0;
  std::uint16_t day = 0;
  std::uint16_t hour = 0;
  std::uint16_t minute = 0;
  std::uint16_t second = 0;
  std::uint16_t milliseconds = 0;
};

// Locale items, by their documented numbers.
constexpr std::uint32_t LOCALE_SDATE = 0x1D;
constexpr std::uint32_t LOCALE_STIME = 0x1E;
constexpr std::uint32_t LOCALE_SSHORTDATE = 0x1F;
constexpr std::uint32_t LOCALE_SLONGDATE = 0x20;
constexpr std::uint32_t LOCALE_ITLZERO = 0x25;
constexpr std::uint32_t LOCALE_S1159 = 0x28;
constexpr std::uint32_t LOCALE_S2359 = 0x29;
constexpr std::uint32_t LOCALE_SDAYNAME1 = 0x2A;          // ..0x30, Monday first
constexpr std::uint32_t LOCALE_SABBREVDAYNAME1 = 0x31;    // ..0x37
constexpr std::uint32_t LOCALE_SMONTHNAME1 = 0x38;        // ..0x43
constexpr std::uint32_t LOCALE_SABBREVMONTHNAME1 = 0x44;  // ..0x4F

constexpr std::uint32_t DATE_USE_ALT_CALENDAR = 4;

// Called first thing at process entry: makes the standard descriptors and broken pipes behave
// as the Win32 calls below promise. Nothing on Windows.
void prepare_process();

Handle GetStdHandle(std::int32_t which);
bool WriteFile(Handle handle, const void* data, std::uint32_t count, std::uint32_t* written);
bool GetConsoleMode(Handle handle, std::uint32_t* mode);
std::uint32_t GetConsoleOutputCP();

void GetLocalTime(SystemTime* time);

Lcid GetUserDefaultLCID();
bool SetThreadLocale(Lcid lcid);
Lcid GetThreadLocale();
int GetLocaleInfoA(Lcid lcid, std::uint32_t item, char* buffer, int size);
int GetDateFormatA(Lcid lcid, std::uint32_t flags, const SystemTime* date, const char* picture,
                   char* buffer, int size);

// Bytes taken by the first character of an 8-bit locale text, in the code page the locale
// service delivers texts in (1 for a single-byte code page or an invalid sequence).
int first_character_length(const char* text, int length);

[[noreturn]] void ExitProcess(std::uint32_t status);

}  // namespace os
