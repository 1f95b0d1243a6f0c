// Windows locale identifiers for POSIX locale names.
#pragma once

#include <cstddef>
#include <string_view>

#include "platform/platform.h"

namespace os::posix {

constexpr Lcid lcid_invariant = 0x007F;
constexpr Lcid lcid_custom_unspecified = 0x1000;

// "ja_JP.UTF-8@mod" and "ja_JP" alike: by language and territory, else by the language alone
// with its default sub-language; C and POSIX are the invariant locale; anything else is custom.
Lcid lcid_of_locale_name(std::string_view name);

// The language_TERRITORY name of an identifier, or empty when the table has none.
std::string_view locale_name_of_lcid(Lcid lcid);

}  // namespace os::posix
