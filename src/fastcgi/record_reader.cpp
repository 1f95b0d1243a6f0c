#include "fastcgi/record_reader.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace fastcgi {
namespace {

constexpr std::uint8_t version_1 = 1;
constexpr std::size_t begin_request_length = 8;

bool is(std::uint8_t type, RecordType known) { return type == static_cast<std::uint8_t>(known); }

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
        take_content(data, n);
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
  begin_used_ = 0;
  values_ = PairReader();
  if (header_[0] != version_1) return Status::malformed;
  // A request's beginning has exactly its fixed size.
  if (is(record_.type, RecordType::begin_request) &&
      (content_left_ != begin_request_length || record_.request_id == 0))
    return Status::malformed;
  part_ = content_left_ > 0 ? Part::content : padding_left_ > 0 ? Part::padding : Part::header;
  return Status::need_more;
}

void RecordReader::take_content(const std::uint8_t* data, std::size_t size) {
  if (is(record_.type, RecordType::begin_request)) {
    std::memcpy(begin_body_ + begin_used_, data, size);  // the header said exactly 8 bytes
    begin_used_ += size;
  } else if (is(record_.type, RecordType::get_values)) {
    while (size > 0) {
      bool complete = false;
      const std::size_t taken = values_.take(data, size, complete);
      data += taken;
      size -= taken;
      if (!complete) continue;
      const std::string_view name = values_.name();
      if (name == "FCGI_MAX_CONNS") record_.asked_values |= max_connections;
      if (name == "FCGI_MAX_REQS") record_.asked_values |= max_requests;
      if (name == "FCGI_MPXS_CONNS") record_.asked_values |= multiplexes_connections;
      // any other name is ignored, as the protocol asks
    }
  } else if (is(record_.type, RecordType::params) && record_.request_id == begun_id_) {
    while (size > 0) {
      bool complete = false;
      const std::size_t taken = params_.take(data, size, complete);
      data += taken;
      size -= taken;
      if (complete && params_.name() == "REQUEST_METHOD") head_request_ = params_.value() == "HEAD";
    }
  }
}

RecordReader::Status RecordReader::finish_record(Record& record) {
  Status status = Status::record;
  if (is(record_.type, RecordType::begin_request)) {
    record_.role = static_cast<std::uint16_t>(begin_body_[0] << 8 | begin_body_[1]);
    record_.flags = begin_body_[2];
    params_ = PairReader();
    begun_id_ = record_.request_id;
    head_request_ = false;
  } else if (is(record_.type, RecordType::get_values) && !values_.at_pair_start()) {
    status = Status::malformed;  // a pair cut short by the record's end
  }
  record = record_;
  return status;
}

}  // namespace fastcgi
