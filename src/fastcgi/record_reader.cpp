#include "fastcgi/record_reader.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace fastcgi {
namespace {

constexpr std::uint8_t version_1 = 1;
constexpr std::size_t begin_request_length = 8;

bool kept_content(std::uint8_t type) {
  return type == static_cast<std::uint8_t>(RecordType::begin_request) ||
         type == static_cast<std::uint8_t>(RecordType::get_values);
}

// Name-value pairs: each length one byte below 128, else four bytes with the top bit set. False
// when a length runs past the content.
bool read_length(const std::uint8_t* pairs, std::size_t size, std::size_t& at,
                 std::size_t& length) {
  if (at >= size) return false;
  if (pairs[at] < 0x80) {
    length = pairs[at++];
    return true;
  }
  if (size - at < 4) return false;
  length = (std::size_t{pairs[at] & 0x7Fu} << 24) | (std::size_t{pairs[at + 1]} << 16) |
           (std::size_t{pairs[at + 2]} << 8) | pairs[at + 3];
  at += 4;
  return true;
}

bool asked_values(const std::uint8_t* pairs, std::size_t size, std::uint8_t& asked) {
  for (std::size_t at = 0; at < size;) {
    std::size_t name_length = 0, value_length = 0;
    if (!read_length(pairs, size, at, name_length) || !read_length(pairs, size, at, value_length) ||
        name_length > size - at || value_length > size - at - name_length)
      return false;
    const std::string_view name(reinterpret_cast<const char*>(pairs + at), name_length);
    if (name == "FCGI_MAX_CONNS") asked |= max_connections;
    if (name == "FCGI_MAX_REQS") asked |= max_requests;
    if (name == "FCGI_MPXS_CONNS") asked |= multiplexes_connections;
    at += name_length + value_length;  // any other name is ignored, as the protocol asks
  }
  return true;
}

}  // namespace

RecordReader::Status RecordReader::next(const std::uint8_t*& data, std::size_t& size,
                                        Record& record) {
  while (size > 0) {
    switch (part_) {
      case Part::header: {
        const std::size_t n = std::min(size, sizeof header_ - header_used_);
        std::memcpy(header_ + header_used_, data, n);
        header_used_ += n;
        data += n;
        size -= n;
        if (header_used_ < sizeof header_) break;
        if (finish_header() == Status::malformed) return Status::malformed;
        // No content and no padding: the record is whole.
        if (part_ == Part::header) return finish_record(record);
        break;
      }
      case Part::content: {
        const std::size_t n = std::min(size, content_left_);
        if (kept_content(record_.type))
          for (std::size_t i = 0; i < n; ++i) take_content_byte(data[i]);
        data += n;
        size -= n;
        content_left_ -= n;
        if (content_left_ > 0) break;
        part_ = padding_left_ > 0 ? Part::padding : Part::header;
        if (part_ == Part::header) return finish_record(record);
        break;
      }
      case Part::padding: {
        const std::size_t n = std::min(size, padding_left_);
        data += n;
        size -= n;
        padding_left_ -= n;
        if (padding_left_ > 0) break;
        part_ = Part::header;
        return finish_record(record);
      }
    }
  }
  return Status::need_more;
}

RecordReader::Status RecordReader::finish_header() {
  header_used_ = 0;
  record_ = {};
  record_.type = header_[1];
  record_.request_id = static_cast<std::uint16_t>(header_[2] << 8 | header_[3]);
  record_.content_length = static_cast<std::uint16_t>(header_[4] << 8 | header_[5]);
  content_left_ = record_.content_length;
  padding_left_ = header_[6];
  kept_used_ = 0;
  if (header_[0] != version_1) return Status::malformed;
  // What is kept must fit, and a request's beginning has exactly its fixed size.
  if (kept_content(record_.type) && content_left_ > sizeof kept_) return Status::malformed;
  if (record_.type == static_cast<std::uint8_t>(RecordType::begin_request) &&
      (content_left_ != begin_request_length || record_.request_id == 0))
    return Status::malformed;
  part_ = content_left_ > 0 ? Part::content : padding_left_ > 0 ? Part::padding : Part::header;
  return Status::need_more;
}

void RecordReader::take_content_byte(std::uint8_t byte) {
  if (kept_used_ < sizeof kept_) kept_[kept_used_++] = byte;
}

RecordReader::Status RecordReader::finish_record(Record& record) {
  Status status = Status::record;
  if (record_.type == static_cast<std::uint8_t>(RecordType::begin_request)) {
    record_.role = static_cast<std::uint16_t>(kept_[0] << 8 | kept_[1]);
    record_.flags = kept_[2];
  } else if (record_.type == static_cast<std::uint8_t>(RecordType::get_values)) {
    if (!asked_values(kept_, kept_used_, record_.asked_values)) status = Status::malformed;
  }
  record = record_;
  return status;
}

}  // namespace fastcgi
