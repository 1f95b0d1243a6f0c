// FastCGI name-value pairs (each length one byte below 128, else four bytes with the top bit
// set), read from bytes that arrive in pieces of any size. Only the first bytes of a name and a
// value are kept: enough to tell the few names a responder looks for, so a pair of any length
// is read in fixed room.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace fastcgi {

class PairReader {
 public:
  // Takes bytes from the front of [data, data + size) up to the end of the next pair; returns
  // how many it took, and sets `complete` when a pair ended there.
  std::size_t take(const std::uint8_t* data, std::size_t size, bool& complete);

  // Takes a piece of the stream, calling on_pair() at the end of each pair in it, when name()
  // and value() are that pair's, until it returns false. A pair that lies whole in the piece is
  // read where it lies; only one cut by the piece's end is kept, in part, across pieces.
  template <typename OnPair>
  void take_all(std::string_view piece, OnPair on_pair) {
    auto data = reinterpret_cast<const std::uint8_t*>(piece.data());
    std::size_t size = piece.size();
    while (size > 0) {
      bool complete = true;
      std::size_t taken = at_pair_start() ? take_in_place(data, size) : 0;
      if (taken == 0) taken = take(data, size, complete);
      data += taken;
      size -= taken;
      if (complete && !on_pair()) return;
    }
  }

  // The pair that just ended: its name and value when they are at most 16 bytes long (enough
  // for every name looked for), else empty, however the pair was cut.
  std::string_view name() const { return name_; }
  std::string_view value() const { return value_; }

  // No pair is begun.
  bool at_pair_start() const { return part_ == Part::name_length && length_used_ == 0; }

 private:
  enum class Part { name_length, value_length, name, value };
  static constexpr std::size_t kept_size = 16;

  bool take_length_byte(std::uint8_t byte, std::uint32_t& length);
  // A pair whole in [data, data + size), read where it lies: the bytes it took, 0 when the pair
  // does not end there. Inline, as it runs for every pair up to the one looked for.
  std::size_t take_in_place(const std::uint8_t* data, std::size_t size) {
    std::size_t at = 0;
    std::uint32_t name_length, value_length;
    if (!length_in_place(data, size, at, name_length) ||
        !length_in_place(data, size, at, value_length) ||
        size - at < std::uint64_t{name_length} + value_length)
      return 0;
    const auto* name = reinterpret_cast<const char*>(data + at);
    name_ = name_length <= kept_size ? std::string_view(name, name_length) : std::string_view();
    value_ = value_length <= kept_size ? std::string_view(name + name_length, value_length)
                                       : std::string_view();
    return at + name_length + value_length;
  }
  static bool length_in_place(const std::uint8_t* data, std::size_t size, std::size_t& at,
                              std::uint32_t& length) {
    if (at < size && data[at] < 0x80) {
      length = data[at++];
      return true;
    }
    if (size - at < 4) return false;
    length = (std::uint32_t{data[at] & 0x7Fu} << 24) | (std::uint32_t{data[at + 1]} << 16) |
             (std::uint32_t{data[at + 2]} << 8) | data[at + 3];
    at += 4;
    return true;
  }
  // The length just read is whole: moves on to the next part, past empty ones.
  void next_part();

  Part part_ = Part::name_length;
  std::uint8_t length_bytes_[4] = {};
  std::size_t length_used_ = 0;
  std::uint32_t name_length_ = 0;
  std::uint32_t value_length_ = 0;
  std::uint32_t left_ = 0;  // bytes of the name or the value still to come
  char kept_name_[kept_size] = {};
  char kept_value_[kept_size] = {};
  std::string_view name_;
  std::string_view value_;
};

}  // namespace fastcgi
