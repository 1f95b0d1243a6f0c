/*
 * Reads name-value pairs byte by byte across pieces, as a state machine whose position lives in
 * part_, length_used_ and left_. take fills the two lengths through take_length_byte, then counts
 * the name and the value down in left_, while next_part moves between the four parts. It stops
 * after one pair, so the caller passes the remaining bytes in again.
 */
#include "fastcgi/pair_reader.h"

#include <algorithm>
#include <cstring>

namespace fastcgi {

// Returns true once the length is whole. The first byte decides the form: 0x05 alone gives 5,
// while 0x80 0x00 0x01 0x2C gives 300 at the fourth byte.
bool PairReader::take_length_byte(std::uint8_t byte, std::uint32_t& length) {
  length_bytes_[length_used_++] = byte;
  if (length_bytes_[0] < 0x80) {
    length = length_bytes_[0];
  } else if (length_used_ == 4) {
    length = (std::uint32_t{length_bytes_[0] & 0x7Fu} << 24) |
             (std::uint32_t{length_bytes_[1]} << 16) | (std::uint32_t{length_bytes_[2]} << 8) |
             length_bytes_[3];
  } else {
    return false;
  }
  length_used_ = 0;
  return true;
}

void PairReader::next_part() {
  if (part_ == Part::name_length) {
    part_ = Part::value_length;
  } else if (part_ == Part::value_length) {
    part_ = Part::name;
    left_ = name_length_;
  } else if (part_ == Part::name) {
    part_ = Part::value;
    left_ = value_length_;
  } else {
    part_ = Part::name_length;
  }
}

std::size_t PairReader::take(const std::uint8_t* data, std::size_t size, bool& complete) {
  complete = false;
  std::size_t taken = 0;
  while (taken < size) {
    switch (part_) {
      case Part::name_length:
      case Part::value_length: {
        std::uint32_t& length = part_ == Part::name_length ? name_length_ : value_length_;
        if (take_length_byte(data[taken++], length)) next_part();
        break;
      }
      case Part::name:
      case Part::value: {
        const std::uint32_t length = part_ == Part::name ? name_length_ : value_length_;
        char* kept = part_ == Part::name ? kept_name_ : kept_value_;
        const std::size_t n = std::min<std::size_t>(size - taken, left_);
        // Offset within the whole name or value. A 20-byte name arriving as 10 and 10 stores 10
        // bytes at 0, then 6 at 10; the last 4 are counted but not stored.
        const std::size_t at = length - left_;
        if (at < kept_size) std::memcpy(kept + at, data + taken, std::min(n, kept_size - at));
        taken += n;
        left_ -= static_cast<std::uint32_t>(n);
        break;
      }
    }
    // Empty names and values end as soon as their lengths are read.
    while ((part_ == Part::name || part_ == Part::value) && left_ == 0) {
      const bool value_done = part_ == Part::value;
      next_part();
      if (value_done) {
        complete = true;
        // The views point into this reader's own arrays, which later pairs overwrite.
        name_ = name_length_ <= kept_size ? std::string_view(kept_name_, name_length_)
                                          : std::string_view();
        value_ = value_length_ <= kept_size ? std::string_view(kept_value_, value_length_)
                                            : std::string_view();
        return taken;
      }
    }
  }
  return taken;
}

}  // namespace fastcgi
