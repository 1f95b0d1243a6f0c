#include "fastcgi/responder.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <utility>

#include "fastcgi/record_reader.h"
#include "platform/platform.h"
#include "runtime/process_exit.h"
#include "runtime/text_stream.h"

namespace fastcgi {
namespace {

constexpr std::uint8_t protocol_request_complete = 0;
constexpr std::uint8_t protocol_cant_multiplex = 1;
constexpr std::uint8_t protocol_unknown_role = 3;
// The connections served at once; a client that connects and says nothing holds only its own.
constexpr int max_connection_count = 16;

// Records on their way to one connection, gathered so that a whole answer usually goes in one
// write; a connection that fails is the client's going away, and what follows goes nowhere.
class Outbox {
 public:
  void open(os::Handle connection) {
    connection_ = connection;
    used_ = 0;
    broken_ = false;
  }
  void add(RecordType type, std::uint16_t id, const void* content, std::size_t length) {
    if (sizeof bytes_ - used_ < 8 + length) send();
    const std::uint8_t header[8] = {1,
                                    static_cast<std::uint8_t>(type),
                                    static_cast<std::uint8_t>(id >> 8),
                                    static_cast<std::uint8_t>(id & 0xFF),
                                    static_cast<std::uint8_t>(length >> 8),
                                    static_cast<std::uint8_t>(length & 0xFF),
                                    0,
                                    0};
    std::memcpy(bytes_ + used_, header, sizeof header);
    if (length > 0) std::memcpy(bytes_ + used_ + sizeof header, content, length);
    used_ += sizeof header + length;
  }
  void send() {
    std::uint32_t written = 0;
    if (used_ > 0 && !broken_)
      broken_ = !os::WriteFile(connection_, bytes_, static_cast<std::uint32_t>(used_), &written);
    used_ = 0;
  }

 private:
  os::Handle connection_ = -1;
  std::uint8_t bytes_[4096] = {};
  std::size_t used_ = 0;
  bool broken_ = false;
};
constinit Outbox outbox;  // constant-initialised: nothing runs before program entry

// The request under way. The page's stream sends its bytes as records of this request.
struct Request {
  os::Handle connection = -1;
  std::uint16_t id = 0;
};
constinit Request current;

// One record, sent at once.
void send_record(os::Handle connection, RecordType type, std::uint16_t id, const void* content,
                 std::size_t length) {
  outbox.open(connection);
  outbox.add(type, id, content, length);
  outbox.send();
}

// The page's stream: its bytes as FCGI_STDOUT records of the request. A connection that fails
// is not the page's failure: the page goes on into nothing and the request ends quietly, so that
// one client cannot end the process.
bool send_output(os::Handle, const void* data, std::uint32_t count, std::uint32_t* written) {
  auto bytes = static_cast<const char*>(data);
  for (std::uint32_t done = 0; done < count;) {
    const std::uint32_t piece = std::min<std::uint32_t>(count - done, 1024);
    outbox.add(RecordType::stdout_stream, current.id, bytes + done, piece);
    done += piece;
  }
  *written = count;
  return true;
}

// FCGI_END_REQUEST: the application's status and the protocol's.
void add_end_request(std::uint16_t id, std::uint32_t status, std::uint8_t protocol_status) {
  const std::uint8_t body[8] = {static_cast<std::uint8_t>(status >> 24),
                                static_cast<std::uint8_t>(status >> 16),
                                static_cast<std::uint8_t>(status >> 8),
                                static_cast<std::uint8_t>(status),
                                protocol_status,
                                0,
                                0,
                                0};
  outbox.add(RecordType::end_request, id, body, sizeof body);
}

void send_end_request(os::Handle connection, std::uint16_t id, std::uint32_t status,
                      std::uint8_t protocol_status) {
  outbox.open(connection);
  add_end_request(id, status, protocol_status);
  outbox.send();
}

// The rest of the page and any report, the end of the output stream and the application's
// status, in one write when they fit.
void end_request(std::uint32_t status) {
  flush_stream(standard_output);
  flush_stream(report_output);
  outbox.add(RecordType::stdout_stream, current.id, nullptr, 0);
  add_end_request(current.id, status, protocol_request_complete);
  outbox.send();
  current = {};
}

// On a failure's way out of the process: the request ends with the process's status.
void end_failed_request() { end_request(static_cast<std::uint32_t>(exit_code)); }

void answer(os::Handle connection, std::uint16_t id, void (*page_routine)()) {
  current = {connection, id};
  outbox.open(connection);
  redirect_output_streams(connection, send_output);
  exit_finalisation = end_failed_request;
  // The page routine has no caller frame: the caller walks of its failures end at it.
  os::call_as_outermost(page_routine);
  exit_finalisation = nullptr;
  end_request(0);
}

void answer_values(os::Handle connection, std::uint8_t asked) {
  // One name-value pair each: lengths, name, value.
  std::uint8_t pairs[64];
  std::size_t used = 0;
  auto put = [&](std::string_view name, std::string_view value) {
    pairs[used++] = static_cast<std::uint8_t>(name.size());
    pairs[used++] = static_cast<std::uint8_t>(value.size());
    std::memcpy(pairs + used, name.data(), name.size());
    used += name.size();
    std::memcpy(pairs + used, value.data(), value.size());
    used += value.size();
  };
  // As many connections as it serves at once, one request on each at a time.
  static_assert(max_connection_count == 16);
  if (asked & max_connections) put("FCGI_MAX_CONNS", "16");
  if (asked & max_requests) put("FCGI_MAX_REQS", "16");
  if (asked & multiplexes_connections) put("FCGI_MPXS_CONNS", "0");
  send_record(connection, RecordType::get_values_result, 0, pairs, used);
}

bool known_type(std::uint8_t type) { return type >= 1 && type <= 11; }

// One connection and the request under way on it.
struct Connection {
  os::Handle handle = -1;
  RecordReader reader;
  bool in_request = false;
  bool keep_connection = false;
  std::uint16_t request_id = 0;
};

// Handles the records in the bytes just read from a connection; false when the connection is to
// be closed: it sent what is not FastCGI, or a request on it asked for that after it.
bool take_records(Connection& connection, const std::uint8_t* data, std::size_t size,
                  void (*page_routine)()) {
  const os::Handle handle = connection.handle;
  while (size > 0) {
    Record record;
    const RecordReader::Status status = connection.reader.next(data, size, record);
    if (status == RecordReader::Status::malformed) return false;
    if (status != RecordReader::Status::record) continue;
    const auto type = static_cast<RecordType>(record.type);
    if (!known_type(record.type)) {
      const std::uint8_t body[8] = {record.type};
      send_record(handle, RecordType::unknown_type, 0, body, sizeof body);
    } else if (type == RecordType::get_values) {
      answer_values(handle, record.asked_values);
    } else if (type == RecordType::begin_request) {
      if (connection.in_request) {
        send_end_request(handle, record.request_id, 0, protocol_cant_multiplex);
      } else if (record.role != role_responder) {
        send_end_request(handle, record.request_id, 0, protocol_unknown_role);
        if ((record.flags & flag_keep_connection) == 0) return false;
      } else {
        connection.in_request = true;
        connection.request_id = record.request_id;
        connection.keep_connection = (record.flags & flag_keep_connection) != 0;
      }
    } else if (!connection.in_request || record.request_id != connection.request_id) {
      continue;  // no request of that number is under way
    } else if (type == RecordType::abort_request) {
      send_end_request(handle, connection.request_id, 0, protocol_request_complete);
      connection.in_request = false;
      if (!connection.keep_connection) return false;
    } else if (type == RecordType::stdin_stream && record.content_length == 0) {
      // The request is whole: its parameters and body are read and ignored.
      answer(handle, connection.request_id, page_routine);
      connection.in_request = false;
      if (!connection.keep_connection) return false;
    }
  }
  return true;
}

}  // namespace
}  // namespace fastcgi

void serve_fastcgi(void (*page_routine)()) {
  using fastcgi::Connection;
  const os::Handle listener = os::GetStdHandle(os::STD_INPUT_HANDLE);
  static Connection connections[fastcgi::max_connection_count];
  int open = 0;  // connections[0, open) are open
  for (;;) {
    // The listener while a slot is free, then every open connection.
    os::Handle handles[fastcgi::max_connection_count + 1];
    bool ready[fastcgi::max_connection_count + 1] = {};
    const int listening = open < fastcgi::max_connection_count ? 1 : 0;
    if (listening) handles[0] = listener;
    for (int i = 0; i < open; ++i) handles[listening + i] = connections[i].handle;
    // A listener and connections that cannot be waited for: its process manager starts anew.
    if (os::wait_for_input(handles, ready, listening + open) < 0) end_process(217);
    for (int i = open - 1; i >= 0; --i) {
      if (!ready[listening + i]) continue;
      std::uint8_t buffer[4096];
      const long got = os::read_connection(connections[i].handle, buffer, sizeof buffer);
      if (got > 0 && fastcgi::take_records(connections[i], buffer, static_cast<std::size_t>(got),
                                           page_routine))
        continue;
      os::close_connection(connections[i].handle);
      connections[i] = std::move(connections[--open]);
      connections[open] = Connection();
    }
    if (listening && ready[0]) {
      const os::Handle connection = os::accept_connection(listener);
      if (connection >= 0) {
        connections[open] = Connection();
        connections[open++].handle = connection;
      }
    }
  }
}
