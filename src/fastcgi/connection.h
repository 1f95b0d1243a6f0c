// One client connection of the responder: the bytes it sent that are not handled yet, the
// request under way on it, and the answer bytes it has not taken yet. Each connection owns its
// input and its output, so a client that stops reading holds only itself.
#pragma once

#include <cstddef>
#include <cstdint>

#include "fastcgi/record_reader.h"
#include "platform/platform.h"

namespace fastcgi {

struct Connection {
  // Room for one read, and for the whole answer to one request: the page in records is under
  // 1 KiB, with a failure report under 3 KiB.
  static constexpr std::size_t buffer_size = 4096;

  os::Handle handle = -1;
  std::uint32_t slot = 0;
  // When it last moved on (milliseconds); the table keeps connections in this order.
  std::int64_t last_active = 0;
  Connection* older = nullptr;
  Connection* newer = nullptr;

  RecordReader reader;
  bool in_request = false;
  bool keep_connection = true;
  bool close_when_sent = false;  // the client asked for the connection to end after its answer
  std::uint16_t request_id = 0;
  os::Interest watched = os::Interest::input;

  std::uint16_t input_start = 0;
  std::uint16_t input_end = 0;
  std::uint16_t output_start = 0;
  std::uint16_t output_end = 0;
  // Left uninitialised: a connection's buffers are touched only when used, so memory set aside
  // for connections becomes resident only as far as clients come.
  std::uint8_t input[buffer_size];
  std::uint8_t output[buffer_size];

  bool has_input() const { return input_start < input_end; }
  bool has_output() const { return output_start < output_end; }
  // Nothing under way: no request, no part of a record, nothing to handle or to send.
  bool idle() const {
    return !in_request && reader.at_record_start() && !has_input() && !has_output();
  }

  // Appends one record to the output; false when it does not fit.
  bool add_record(RecordType type, std::uint16_t id, const void* content, std::size_t length);
  // Sends what the connection takes now: the bytes sent, -1 when the connection failed.
  long send_output();
};

}  // namespace fastcgi
