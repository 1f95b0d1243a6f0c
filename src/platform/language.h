// The language fields of a Windows locale identifier, and which languages' alternate calendars
// show eras: one answer for the date-time formatter and the POSIX stand-ins of the locale
// service, which must agree on it.
#pragma once

#include "platform/platform.h"

namespace os {

constexpr int primary_language_of(Lcid lcid) { return static_cast<int>(lcid & 0x3FF); }
constexpr int sub_language_of(Lcid lcid) { return static_cast<int>((lcid >> 10) & 0x3F); }

constexpr int lang_chinese = 0x04;
constexpr int lang_japanese = 0x11;
constexpr int lang_korean = 0x12;
constexpr int sublang_chinese_taiwan = 0x01;

// What a language's alternate calendar shows of its eras: the year within the era (Japanese,
// Korean, Chinese in Taiwan) and the era's name (Japanese, Chinese in Taiwan; Korean years
// count from one era alone).
struct EraDisplay {
  bool year;
  bool name;
};
constexpr EraDisplay era_display(int primary, int sub) {
  const bool name =
      primary == lang_japanese || (primary == lang_chinese && sub == sublang_chinese_taiwan);
  return {name || primary == lang_korean, name};
}
constexpr EraDisplay era_display(Lcid lcid) {
  return era_display(primary_language_of(lcid), sub_language_of(lcid));
}

}  // namespace os
