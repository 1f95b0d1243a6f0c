/*
 * Answers the os locale calls from variables that a test sets, and records each GetLocaleInfoA
 * query for checking. The variables outlive a test, so reset() has to run before the next one
 * relies on them.
 */
#include "fake_locale_service.h"

#include <cstring>

#include "platform/platform.h"

namespace fake_locale_service {

std::uint32_t user_default_lcid;
std::uint32_t thread_lcid;
bool set_thread_locale_succeeds;
std::map<std::uint32_t, std::string> items;
std::vector<Query> queries;

void reset() {
  user_default_lcid = 0x0409;
  thread_lcid = 0x007F;
  set_thread_locale_succeeds = true;
  items.clear();
  queries.clear();
}

}  // namespace fake_locale_service

namespace os {

using namespace fake_locale_service;

Lcid GetUserDefaultLCID() { return user_default_lcid; }

bool SetThreadLocale(Lcid lcid) {
  if (set_thread_locale_succeeds) thread_lcid = lcid;
  return set_thread_locale_succeeds;
}

Lcid GetThreadLocale() { return thread_lcid; }

// The fake's formats are the same every day.
bool date_formats_follow_day() { return false; }

int GetLocaleInfoA(Lcid lcid, std::uint32_t item, char* buffer, int size) {
  queries.push_back({lcid, item, size});
  auto found = items.find(item);
  // The size counts the ending NUL: a 6-character item needs 7 bytes and returns 7. An unknown
  // item or a small buffer gives 0, with the query already recorded.
  if (found == items.end() || static_cast<int>(found->second.size()) + 1 > size) return 0;
  std::memcpy(buffer, found->second.c_str(), found->second.size() + 1);
  return static_cast<int>(found->second.size()) + 1;
}

}  // namespace os
