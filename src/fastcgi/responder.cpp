#include "fastcgi/responder.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "fastcgi/connection_table.h"
#include "platform/platform.h"
#include "runtime/cgi_request.h"
#include "runtime/process_exit.h"
#include "runtime/text_stream.h"

namespace fastcgi {
namespace {

constexpr std::uint8_t protocol_request_complete = 0;
constexpr std::uint8_t protocol_cant_multiplex = 1;
constexpr std::uint8_t protocol_unknown_role = 3;

// How long a connection may stay idle, take to send one whole request, or leave its answer
// unread; and how long a stop waits for the requests under way. As web servers' own upstream
// timeouts are.
constexpr std::int64_t client_timeout_ms = 30000;
// Out of descriptors with no connection of its own to close: when to try accepting again.
constexpr std::int64_t accept_retry_ms = 1000;
// Connections taken in one turn, so that open connections get theirs in a flood.
constexpr int accepts_per_turn = 64;
constexpr std::uint32_t listener_token = 0xFFFFFFFF;

struct Responder {
  void (*page_routine)() = nullptr;
  os::Handle listener = -1;
  bool listening = false;
  std::int64_t accept_retry_at = -1;  // when accepting stopped for want of descriptors
  bool stopping = false;
  bool listener_failed = false;  // then the stop ends the process with 217
  std::int64_t stop_deadline = 0;
  ConnectionTable table;
  Connection* current = nullptr;  // the connection whose request the page is writing
};
constinit Responder responder;  // constant-initialised: nothing runs before program entry

// Output a connection has no room for. Only an answer larger than any page (a long failure
// report) meets this: the client gets a bounded wait to take some, else the rest is dropped.
void add_record(Connection& connection, RecordType type, std::uint16_t id, const void* content,
                std::size_t length) {
  while (!connection.add_record(type, id, content, length)) {
    if (connection.send_output() > 0) continue;
    if (!os::wait_for_output(connection.handle, static_cast<int>(client_timeout_ms)) ||
        connection.send_output() <= 0)
      return;
  }
}

// The page's stream: its bytes as FCGI_STDOUT records of the request. A connection that fails
// is not the page's failure: the page goes on, and the connection is closed after it.
bool send_page_output(os::Handle, const void* data, std::uint32_t count, std::uint32_t* written) {
  *written = count;
  if (responder.current == nullptr) return true;  // a report from outside any request
  Connection& connection = *responder.current;
  auto bytes = static_cast<const char*>(data);
  for (std::uint32_t done = 0; done < count;) {
    const std::uint32_t piece = std::min<std::uint32_t>(count - done, 1024);
    add_record(connection, RecordType::stdout_stream, connection.request_id, bytes + done, piece);
    done += piece;
  }
  return true;
}

// FCGI_END_REQUEST: the application's status and the protocol's.
void add_end_request(Connection& connection, std::uint16_t id, std::uint32_t status,
                     std::uint8_t protocol_status) {
  const std::uint8_t body[8] = {static_cast<std::uint8_t>(status >> 24),
                                static_cast<std::uint8_t>(status >> 16),
                                static_cast<std::uint8_t>(status >> 8),
                                static_cast<std::uint8_t>(status),
                                protocol_status,
                                0,
                                0,
                                0};
  add_record(connection, RecordType::end_request, id, body, sizeof body);
}

// The rest of the page and any report, the end of the output stream and the application's
// status; the caller sends them, in one write when the connection takes them.
void end_request(std::uint32_t status) {
  Connection& connection = *responder.current;
  flush_stream(standard_output);
  flush_stream(report_output);
  add_record(connection, RecordType::stdout_stream, connection.request_id, nullptr, 0);
  add_end_request(connection, connection.request_id, status, protocol_request_complete);
  responder.current = nullptr;
}

// On a failure's way out of the process: the request ends with the process's status, and its
// client gets a bounded wait to take the report.
void end_failed_request() {
  Connection& connection = *responder.current;
  end_request(static_cast<std::uint32_t>(exit_code));
  while (connection.has_output() && connection.send_output() >= 0 &&
         (!connection.has_output() ||
          os::wait_for_output(connection.handle, static_cast<int>(client_timeout_ms)))) {
  }
}

void answer(Connection& connection) {
  responder.current = &connection;
  redirect_output_streams(connection.handle, send_page_output);
  exit_finalisation = end_failed_request;
  // The page routine has no caller frame: the caller walks of its failures end at it.
  os::call_as_outermost(responder.page_routine);
  exit_finalisation = nullptr;
  end_request(0);
}

// A number as the values record writes it: decimal digits.
std::string_view decimal(int value, char (&digits)[12]) {
  char* end = digits + sizeof digits;
  char* at = end;
  do *--at = static_cast<char>('0' + value % 10);
  while ((value /= 10) > 0);
  return {at, static_cast<std::size_t>(end - at)};
}

void answer_values(Connection& connection, std::uint8_t asked) {
  // One name-value pair each: lengths, name, value.
  std::uint8_t pairs[80];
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
  char digits[12];
  const std::string_view connections = decimal(responder.table.capacity(), digits);
  if (asked & max_connections) put("FCGI_MAX_CONNS", connections);
  if (asked & max_requests) put("FCGI_MAX_REQS", connections);
  if (asked & multiplexes_connections) put("FCGI_MPXS_CONNS", "0");
  add_record(connection, RecordType::get_values_result, 0, pairs, used);
}

bool known_type(std::uint8_t type) { return type >= 1 && type <= 11; }

// One record from a connection; false when the connection is to be closed at once.
bool handle_record(Connection& connection, const Record& record) {
  const auto type = static_cast<RecordType>(record.type);
  if (!known_type(record.type)) {
    const std::uint8_t body[8] = {record.type};
    add_record(connection, RecordType::unknown_type, 0, body, sizeof body);
  } else if (type == RecordType::get_values) {
    answer_values(connection, record.asked_values);
  } else if (type == RecordType::begin_request) {
    if (connection.in_request) {
      // Another request while one is under way; the same one again is a slip to ignore, so
      // that it gets one answer and one end.
      if (record.request_id != connection.request_id)
        add_end_request(connection, record.request_id, 0, protocol_cant_multiplex);
    } else if (record.role != role_responder) {
      add_end_request(connection, record.request_id, 0, protocol_unknown_role);
      connection.close_when_sent = (record.flags & flag_keep_connection) == 0;
    } else {
      connection.in_request = true;
      connection.request_id = record.request_id;
      connection.keep_connection = (record.flags & flag_keep_connection) != 0;
    }
  } else if (!connection.in_request || record.request_id != connection.request_id) {
    // no request of that number is under way
  } else if (type == RecordType::abort_request) {
    add_end_request(connection, connection.request_id, 0, protocol_request_complete);
    connection.in_request = false;
    connection.close_when_sent = !connection.keep_connection;
  } else if (type == RecordType::stdin_stream && record.content_length == 0) {
    // The request is whole: its body and every parameter but the method are read and ignored.
    head_request = connection.reader.head_request();
    answer(connection);
    head_request = false;
    connection.in_request = false;
    connection.close_when_sent = !connection.keep_connection;
  }
  return true;
}

// Handles the records in the connection's unread input until it is used up or an answer waits
// to be sent (no further request is read while one does); false when the connection is to be
// closed at once.
bool handle_input(Connection& connection) {
  while (connection.has_input() && !connection.has_output() && !connection.close_when_sent) {
    const std::uint8_t* data = connection.input + connection.input_start;
    std::size_t size = std::size_t{connection.input_end} - connection.input_start;
    Record record;
    const RecordReader::Status status = connection.reader.next(data, size, record);
    connection.input_start = static_cast<std::uint16_t>(connection.input_end - size);
    if (status == RecordReader::Status::malformed) return false;
    if (status == RecordReader::Status::record && !handle_record(connection, record)) return false;
  }
  if (!connection.has_input()) connection.input_start = connection.input_end = 0;
  return true;
}

bool watch_for(Connection& connection, os::Interest interest) {
  if (connection.watched == interest) return true;
  connection.watched = interest;
  return os::rewatch(connection.handle, connection.slot, interest);
}

// Moves a connection on as far as it can without waiting: sends what it owes, handles what it
// sent, reads once more (every connection gets its turn). False when it is to be closed.
bool advance(Connection& connection, std::int64_t now) {
  bool read_once = false;
  for (;;) {
    if (connection.has_output()) {
      const long sent = connection.send_output();
      if (sent < 0) return false;
      if (sent > 0) responder.table.touch(connection, now);
      if (connection.has_output()) return watch_for(connection, os::Interest::output);
    }
    if (connection.close_when_sent) return false;
    if (connection.has_input()) {
      if (!handle_input(connection)) return false;
      continue;
    }
    // Stopping, a connection is read until it has nothing more; it is closed once idle.
    if (read_once && !responder.stopping) return watch_for(connection, os::Interest::input);
    const bool was_idle = connection.idle();
    const long got =
        os::read_connection(connection.handle, connection.input, sizeof connection.input);
    if (got == os::nothing_now) {
      if (responder.stopping && connection.idle()) return false;
      return watch_for(connection, os::Interest::input);
    }
    if (got <= 0) return false;
    // A request begins: it has its bound from its first byte, however slowly the rest comes.
    if (was_idle) responder.table.touch(connection, now);
    connection.input_start = 0;
    connection.input_end = static_cast<std::uint16_t>(got);
    read_once = true;
  }
}

void pause_accepting() {
  if (!responder.listening) return;
  os::unwatch(responder.listener);
  responder.listening = false;
}

void resume_accepting() {
  if (responder.listening || responder.stopping) return;
  responder.listening = os::watch(responder.listener, listener_token, os::Interest::accept);
  responder.accept_retry_at = -1;
}

void close(Connection& connection) {
  os::close_connection(connection.handle);
  responder.table.close(connection);
  resume_accepting();  // a slot and a descriptor are free again
}

// Stop accepting; answer what was received, closing each connection once it is idle.
void begin_stop(std::int64_t now) {
  pause_accepting();
  responder.stopping = true;
  responder.stop_deadline = now + client_timeout_ms;
  for (Connection* connection = responder.table.oldest(); connection != nullptr;) {
    Connection* next = connection->newer;
    if (!advance(*connection, now)) close(*connection);
    connection = next;
  }
}

// Nothing more will come from the listener: what was received is answered, and the process
// manager starts a responder anew.
void listener_failed(std::int64_t now) {
  responder.listener_failed = true;
  begin_stop(now);
}

// New connections, as many as there is room for. A full table makes room by closing the least
// recently used idle connection; with none idle, or no descriptor left and nothing of its own
// to close, accepting waits for a connection to close (or, holding none, for a while).
void accept_connections(std::int64_t now) {
  ConnectionTable& table = responder.table;
  for (int i = 0; i < accepts_per_turn; ++i) {
    Connection* make_room = table.full() ? table.least_recent_idle() : nullptr;
    if (table.full() && make_room == nullptr) return pause_accepting();
    const os::Handle handle = os::accept_connection(responder.listener);
    if (handle == os::no_connection) return;
    if (handle == os::listener_failed) return listener_failed(now);
    if (handle == os::out_of_handles) {
      if (Connection* idle = table.least_recent_idle()) {
        close(*idle);
        continue;
      }
      pause_accepting();
      if (table.count() == 0) responder.accept_retry_at = now + accept_retry_ms;
      return;
    }
    if (make_room != nullptr) close(*make_room);
    Connection* connection = table.open(handle, now);
    if (connection == nullptr || !os::watch(handle, connection->slot, connection->watched)) {
      if (connection != nullptr) table.close(*connection);
      os::close_connection(handle);
      return;
    }
    // Its request is usually there already: read now, so that it is not taken for idle.
    if (!advance(*connection, now)) close(*connection);
  }
}

// Closes the connections past their bound: idle, sending a request, or not reading an answer.
void close_expired(std::int64_t now) {
  while (Connection* oldest = responder.table.oldest()) {
    if (now - oldest->last_active < client_timeout_ms &&
        !(responder.stopping && now >= responder.stop_deadline))
      return;
    close(*oldest);
  }
}

// How long the next wait may last: until the oldest connection's bound, the end of a stop, or
// the next try at accepting; -1 for no bound.
int wait_bound(std::int64_t now) {
  std::int64_t until = -1;
  auto no_later_than = [&](std::int64_t at) { until = until < 0 ? at : std::min(until, at); };
  if (Connection* oldest = responder.table.oldest())
    no_later_than(oldest->last_active + client_timeout_ms);
  if (responder.stopping) no_later_than(responder.stop_deadline);
  if (responder.accept_retry_at >= 0) no_later_than(responder.accept_retry_at);
  return until < 0 ? -1 : static_cast<int>(std::max<std::int64_t>(until - now, 0));
}

}  // namespace
}  // namespace fastcgi

void serve_fastcgi(void (*page_routine)()) {
  using namespace fastcgi;
  responder.page_routine = page_routine;
  responder.listener = os::GetStdHandle(os::STD_INPUT_HANDLE);
  responder.table.set_capacity(std::min(os::connection_limit(), ConnectionTable::ceiling));
  // A listener that cannot be waited for: its process manager starts anew.
  if (!os::start_serving(responder.listener)) end_process(217);
  resume_accepting();
  if (!responder.listening) end_process(217);
  for (;;) {
    std::int64_t now = os::monotonic_milliseconds();
    if (!responder.stopping && os::stop_requested()) begin_stop(now);
    close_expired(now);
    if (responder.stopping && responder.table.count() == 0) {
      if (responder.listener_failed) end_process(217);
      return;
    }
    if (responder.accept_retry_at >= 0 && now >= responder.accept_retry_at) resume_accepting();
    os::Event events[64];
    const int ready = os::wait_for_events(events, 64, wait_bound(now));
    if (ready < 0) end_process(217);
    now = os::monotonic_milliseconds();
    // The listener last, so that no slot closed in this turn is taken again before its own
    // events of this turn are passed over.
    bool accept = false, listener_hung_up = false;
    for (int i = 0; i < ready; ++i) {
      if (events[i].token == listener_token) {
        accept = true;
        listener_hung_up = events[i].hung_up;
      } else if (Connection* connection = responder.table.find(events[i].token)) {
        if (!advance(*connection, now)) close(*connection);
      }
    }
    if (accept && responder.listening) {
      accept_connections(now);
      // Shut down, it stays ready and gives nothing: waiting on it again would spin.
      if (listener_hung_up && !responder.stopping) listener_failed(now);
    }
  }
}
