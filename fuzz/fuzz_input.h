// Takes a fuzzer's bytes apart into the values a target needs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

class FuzzInput {
 public:
  FuzzInput(const std::uint8_t* data, std::size_t size)
      : data_(reinterpret_cast<const char*>(data)), size_(size) {}

  template <typename T>
  T value() {
    T result{};
    std::size_t n = sizeof result < size_ ? sizeof result : size_;
    std::memcpy(&result, data_, n);
    data_ += n;
    size_ -= n;
    return result;
  }

  // Bytes up to the next NUL (which is consumed), or the rest.
  std::string text() {
    std::string_view rest(data_, size_);
    std::size_t end = rest.find('\0');
    std::string result(rest.substr(0, end));
    std::size_t consumed = end == std::string_view::npos ? size_ : end + 1;
    data_ += consumed;
    size_ -= consumed;
    return result;
  }

  std::string rest() {
    std::string result(data_, size_);
    size_ = 0;
    return result;
  }

 private:
  const char* data_;
  std::size_t size_;
};

// A stream and the sizes of the pieces it is to be fed in: the first byte, modulo `kinds`, says
// how many size bytes follow; the rest is the stream. No sizes: the stream whole.
struct SplitStream {
  const std::uint8_t* sizes = nullptr;
  std::size_t size_count = 0;
  const std::uint8_t* stream = nullptr;
  std::size_t stream_size = 0;
};
// False when the input is too short to say so much.
inline bool split_stream(const std::uint8_t* data, std::size_t size, std::size_t kinds,
                         SplitStream& split) {
  if (size == 0 || size < 1 + data[0] % kinds) return false;
  split.size_count = data[0] % kinds;
  split.sizes = data + 1;
  split.stream = data + 1 + split.size_count;
  split.stream_size = size - 1 - split.size_count;
  return true;
}
