// The FastCGI records a web server sends, read from a connection whose bytes arrive in pieces of
// any size. Every length is checked against what the header declared before anything is read on;
// a partial record is kept across reads in a small state machine; nothing is allocated. A
// record's content is handed over where it lies, piece by piece as it arrives, for the caller to
// read or pass over; only a request's fixed-size beginning is kept, and handed over decoded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fastcgi/protocol.h"

namespace fastcgi {

struct Record {
  RecordType type = RecordType::undefined;
  std::uint8_t type_byte = 0;
  std::uint16_t request_id = 0;
  std::uint16_t content_length = 0;
  BeginRequest begin;  // FCGI_BEGIN_REQUEST: the role and the flags
};

class RecordReader {
 public:
  enum class Status {
    need_more,  // every byte given was taken; no whole record yet
    content,    // `content` is a piece of the record's content, more to come; `record` its header
    record,     // `record` is whole, `content` the last piece of its content (maybe empty); the
                // bytes after it are still to be given
    malformed,  // the connection is to be closed
  };

  // Takes bytes from [data, data + size), advancing `data` and `size` past what it used, and
  // stops after each piece of content and each whole record. A begin request's content is kept
  // and decoded, never handed over.
  Status next(const std::uint8_t*& data, std::size_t& size, Record& record,
              std::string_view& content);

  // Between records: nothing of a record has been given yet.
  bool at_record_start() const { return part_ == Part::header && header_used_ == 0; }
  // The bytes up to the end of the record under way, or of the next one's header: a read of no
  // more leaves nothing past a record.
  std::size_t left_in_record() const {
    return part_ == Part::header ? sizeof header_ - header_used_ : content_left_ + padding_left_;
  }

 private:
  enum class Part { header, content, padding };

  Status finish_header();
  // The record is whole: handed over, a beginning's body decoded. Inline: it ends every record.
  Status finish_record(Record& record) {
    if (record_.type == RecordType::begin_request)
      record_.begin = decode_begin_request(begin_body_);
    record = record_;
    return Status::record;
  }

  Part part_ = Part::header;
  std::uint8_t header_[header_size] = {};
  std::size_t header_used_ = 0;
  Record record_;
  std::size_t content_left_ = 0;
  std::size_t padding_left_ = 0;
  std::uint8_t begin_body_[begin_request_length] = {};
  std::size_t begin_used_ = 0;
};

}  // namespace fastcgi
