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

  // Takes a whole piece of the stream, calling on_pair() at the end of each pair in it, when
  // name() and value() are that pair's.
  template <typename OnPair>
  void take_all(std::string_view piece, OnPair on_pair) {
    auto data = reinterpret_cast<const std::uint8_t*>(piece.data());
    std::size_t size = piece.size();
    while (size > 0) {
      bool complete = false;
      const std::size_t taken = take(data, size, complete);
      data += taken;
      size -= taken;
      if (complete) on_pair();
    }
  }

  // The pair that just ended: its name and value when they were kept whole, else empty.
  std::string_view name() const;
  std::string_view value() const;

  // No pair is begun.
  bool at_pair_start() const { return part_ == Part::name_length && length_used_ == 0; }

 private:
  enum class Part { name_length, value_length, name, value };
  static constexpr std::size_t kept_size = 16;

  bool take_length_byte(std::uint8_t byte, std::uint32_t& length);
  // The length just read is whole: moves on to the next part, past empty ones.
  void next_part();

  Part part_ = Part::name_length;
  std::uint8_t length_bytes_[4] = {};
  std::size_t length_used_ = 0;
  std::uint32_t name_length_ = 0;
  std::uint32_t value_length_ = 0;
  std::uint32_t left_ = 0;  // bytes of the name or the value still to come
  char name_[kept_size] = {};
  char value_[kept_size] = {};
};

}  // namespace fastcgi
