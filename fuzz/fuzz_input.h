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
