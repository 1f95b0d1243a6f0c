// A text of at most 255 bytes, held in place: the locale texts and the rendered date-time text.
// Nothing of it is on the heap, so a record of them is constant-initialised (nothing runs before
// program entry), and rendering and writing the page allocate nothing.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <type_traits>

class ShortText {
 public:
  static constexpr std::size_t capacity = 255;

  constexpr ShortText() : ShortText(std::string_view()) {}
  // Longer texts are cut to their first 255 bytes. At run time only the text's own bytes are
  // written, here and when a text is copied; a constant is written out whole, as it must be.
  constexpr ShortText(std::string_view text) {
    if (std::is_constant_evaluated()) std::fill_n(bytes_, sizeof bytes_, '\0');
    assign(text);
  }
  constexpr ShortText(const char* text) : ShortText(std::string_view(text)) {}
  constexpr ShortText(const ShortText& other) : ShortText(other.view()) {}
  constexpr ShortText& operator=(const ShortText& other) {
    assign(other.view());
    return *this;
  }
  // Without a temporary text in between.
  constexpr ShortText& operator=(std::string_view text) {
    assign(text);
    return *this;
  }
  constexpr ShortText& operator=(const char* text) { return *this = std::string_view(text); }

  constexpr std::string_view view() const { return {bytes_, length_}; }
  constexpr operator std::string_view() const { return view(); }
  constexpr std::size_t size() const { return length_; }
  constexpr bool empty() const { return length_ == 0; }
  void clear() { length_ = 0; }
  friend constexpr bool operator==(const ShortText& a, std::string_view b) { return a.view() == b; }

  // For a source that writes a NUL-terminated text of at most `capacity` bytes in place: the
  // room it may write into, then how many bytes it wrote before the NUL.
  char* room() { return bytes_; }
  void set_size(std::size_t size) { length_ = static_cast<std::uint8_t>(std::min(size, capacity)); }

 private:
  constexpr void assign(std::string_view text) {
    length_ = static_cast<std::uint8_t>(std::min(text.size(), capacity));
    std::copy_n(text.data(), length_, bytes_);
  }

  std::uint8_t length_;
  char bytes_[capacity + 1];  // with room for the terminating NUL of a source that writes one
};
