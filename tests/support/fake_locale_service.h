// A stand-in for the locale service that records each query and answers from a table, for the
// rules of loading the locale settings.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace fake_locale_service {

struct Query {
  std::uint32_t lcid;
  std::uint32_t item;
  int size;
};

extern std::uint32_t user_default_lcid;
extern std::uint32_t thread_lcid;
extern bool set_thread_locale_succeeds;
extern std::map<std::uint32_t, std::string> items;  // an item missing here fails
extern std::vector<Query> queries;

void reset();

}  // namespace fake_locale_service
