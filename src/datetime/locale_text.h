// A locale text: at most 255 bytes, held in place. A record of them needs no heap, so its
// defaults are constant-initialised and nothing runs before program entry.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string_view>

class LocaleText {
 public:
  static constexpr std::size_t capacity = 255;

  constexpr LocaleText() = default;
  // Longer texts are cut to their first 255 bytes.
  constexpr LocaleText(std::string_view text) { assign(text); }
  constexpr LocaleText(const char* text) : LocaleText(std::string_view(text)) {}

  constexpr std::string_view view() const { return {bytes_, length_}; }
  constexpr operator std::string_view() const { return view(); }
  constexpr std::size_t size() const { return length_; }
  constexpr bool empty() const { return length_ == 0; }
  friend constexpr bool operator==(const LocaleText& a, std::string_view b) {
    return a.view() == b;
  }

 private:
  constexpr void assign(std::string_view text) {
    length_ = static_cast<std::uint8_t>(std::min(text.size(), capacity));
    std::copy_n(text.data(), length_, bytes_);
  }

  std::uint8_t length_ = 0;
  char bytes_[capacity] = {};
};
