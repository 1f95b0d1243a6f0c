/*
 * Cuts a byte stream into records with a state machine that goes from header to content to padding
 * and keeps its place in the object between calls. finish_header sets the lengths that the content
 * and padding steps count down, and finish_record hands the record over once its last byte is
 * taken. The caller repeats next with the bytes left until it returns need_more or malformed.
 */
#include "fastcgi/record_reader.h"

#include <algorithm>
#include <cstring>

namespace fastcgi {

RecordReader::Status RecordReader::next(const std::uint8_t*& data, std::size_t& size,
                                        Record& record, std::string_view& content) {
  content = {};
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
        const auto* piece = data;
        data += n;
        size -= n;
        content_left_ -= n;
        // Moved on before returning, so that the next call resumes in the right part. With 5 bytes
        // of content and 3 of padding given at once, this call returns the 5 as content; the next
        // skips the 3 and returns record with empty content.
        if (content_left_ == 0) part_ = padding_left_ > 0 ? Part::padding : Part::header;
        if (record_.type == RecordType::begin_request) {
          std::memcpy(begin_body_ + begin_used_, piece, n);  // the header said exactly 8 bytes
          begin_used_ += n;
          if (part_ == Part::header) return finish_record(record);
          break;
        }
        content = {reinterpret_cast<const char*>(piece), n};
        if (part_ == Part::header) return finish_record(record);
        record = record_;
        return Status::content;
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
  const RecordHeader header = decode_header(header_);
  record_ = {header.type, header.type_byte, header.request_id, header.content_length, {}};
  content_left_ = header.content_length;
  padding_left_ = header.padding_length;
  begin_used_ = 0;
  if (header.version != version_1) return Status::malformed;
  // A request's beginning has exactly its fixed size.
  if (header.type == RecordType::begin_request &&
      (content_left_ != begin_request_length || header.request_id == 0))
    return Status::malformed;
  // The need_more below only tells next that the header was accepted: it goes on with the bytes
  // left.
  part_ = content_left_ > 0 ? Part::content : padding_left_ > 0 ? Part::padding : Part::header;
  return Status::need_more;
}

}  // namespace fastcgi
