// The FastCGI records a web server sends, read from a connection whose bytes arrive in pieces of
// any size. Every length is checked against what the header declared before anything is read on;
// a partial record is kept across reads in a small state machine; nothing is allocated. The
// content of the streams the responder ignores (the request body, data, every parameter but the
// method) is skipped as it arrives, so no record needs more room than its fixed-size parts.
#pragma once

#include <cstddef>
#include <cstdint>

#include "fastcgi/pair_reader.h"

namespace fastcgi {

enum class RecordType : std::uint8_t {
  begin_request = 1,
  abort_request = 2,
  end_request = 3,
  params = 4,
  stdin_stream = 5,
  stdout_stream = 6,
  stderr_stream = 7,
  data = 8,
  get_values = 9,
  get_values_result = 10,
  unknown_type = 11,
};

constexpr std::uint8_t role_responder = 1;
constexpr std::uint8_t flag_keep_connection = 1;

// The management record FCGI_GET_VALUES names the values it asks for; these are the ones a
// responder answers, in this order.
enum ValueName : std::uint8_t {
  max_connections = 1,
  max_requests = 2,
  multiplexes_connections = 4,
};

struct Record {
  std::uint8_t type = 0;  // as sent: a type the responder does not know is answered, not refused
  std::uint16_t request_id = 0;
  std::uint16_t content_length = 0;
  // FCGI_BEGIN_REQUEST: the role and the flags.
  std::uint16_t role = 0;
  std::uint8_t flags = 0;
  // FCGI_GET_VALUES: which of the known names it asks for (ValueName bits).
  std::uint8_t asked_values = 0;
};

class RecordReader {
 public:
  enum class Status {
    need_more,  // every byte given was taken; no whole record yet
    record,     // `record` is filled; the bytes after it are still to be given
    malformed,  // the connection is to be closed
  };

  // Takes bytes from [data, data + size), advancing `data` and `size` past what it used, and
  // stops after each whole record.
  Status next(const std::uint8_t*& data, std::size_t& size, Record& record);

  // The request begun last asked for the header block alone: its parameters, as far as they
  // have come, name the method HEAD.
  bool head_request() const { return head_request_; }

  // Between records: nothing of a record has been given yet.
  bool at_record_start() const { return part_ == Part::header && header_used_ == 0; }

 private:
  enum class Part { header, content, padding };

  Status finish_header();
  // The record is whole: reads its kept content and hands it over in `record`.
  Status finish_record(Record& record);
  void take_content(const std::uint8_t* data, std::size_t size);

  Part part_ = Part::header;
  std::uint8_t header_[8] = {};
  std::size_t header_used_ = 0;
  Record record_;
  std::size_t content_left_ = 0;
  std::size_t padding_left_ = 0;
  // The content the reader keeps: a begin request's 8 bytes; the names a values request asks
  // for, read as they arrive.
  std::uint8_t begin_body_[8] = {};
  std::size_t begin_used_ = 0;
  PairReader values_;
  // The parameters of the request begun last, a stream of pairs across records: only
  // REQUEST_METHOD is looked at.
  PairReader params_;
  std::uint16_t begun_id_ = 0;
  bool head_request_ = false;
};

}  // namespace fastcgi
