#include "fastcgi/exchange.h"

#include <algorithm>
#include <cstddef>

#include "fastcgi/request.h"

namespace fastcgi {
namespace {

// A piece of a record's content: the parameters of the request under way, the names a values
// request asks for; any other content (the body, data, what an unknown type carries) is passed
// over as it comes.
void take_content(Connection& connection, const Record& record, std::string_view piece) {
  Request& request = connection.request;
  if (record.type == RecordType::params && request.active && record.request_id == request.id) {
    take_params(request, piece);
  } else if (record.type == RecordType::get_values) {
    PairReader& names = connection.values;
    names.take_all(piece, [&] {
      connection.asked_values |= value_name(names.name());
      return true;
    });
  }
}

// A request begins on the connection, the one it serves until it ends.
void request_began(Connection& connection, const Record& record) {
  Request& request = connection.request;
  request = Request();
  request.active = true;
  request.id = record.request_id;
  request.keep_connection = (record.begin.flags & flag_keep_connection) != 0;
}

// The request under way has ended: the connection ends after the answer unless the client
// asked to keep it.
void request_ended(Connection& connection) {
  connection.request.active = false;
  connection.end_after_answer = !connection.request.keep_connection;
}

// A whole record; false when the connection is to be closed at once.
bool handle_record(Connection& connection, const Record& record, const Service& service,
                   const ConnectionTable& table) {
  Request& request = connection.request;
  const bool of_request = request.active && record.request_id == request.id;
  switch (record.type) {
    case RecordType::undefined: {
      const FixedBody body = unknown_type_body(record.type_byte);
      connection.add_record(RecordType::unknown_type, 0, body.data(), body.size());
      break;
    }
    case RecordType::get_values: {
      if (!connection.values.at_pair_start()) return false;  // a pair cut short by the end
      // As many connections as it serves at once, one request on each at a time.
      const ValuesResult result = values_result(connection.asked_values, table.capacity());
      connection.add_record(RecordType::get_values_result, 0, result.bytes, result.size);
      connection.values = PairReader();
      connection.asked_values = 0;
      break;
    }
    case RecordType::begin_request:
      if (request.active) {
        // Another request while one is under way is refused; the same one again is a slip to
        // ignore, so that the request keeps what it was told and gets one answer and one end.
        if (record.request_id != request.id)
          end_request(connection, record.request_id, 0, ProtocolStatus::cant_multiplex);
      } else if (record.begin.role != role_responder) {
        end_request(connection, record.request_id, 0, ProtocolStatus::unknown_role);
        connection.end_after_answer = (record.begin.flags & flag_keep_connection) == 0;
      } else {
        request_began(connection, record);
      }
      break;
    case RecordType::abort_request:
      if (!of_request) break;
      end_request(connection, request.id, 0, ProtocolStatus::request_complete);
      request_ended(connection);
      break;
    case RecordType::stdin_stream:
      // The request is whole: its body was passed over as it came, its parameters read up to
      // the method.
      if (!of_request || record.content_length != 0) break;
      answer(connection, service.page_routine);
      request_ended(connection);
      break;
    default:
      break;  // no request of that number is under way, or nothing to do for the record
  }
  return true;
}

// Handles the records in the connection's unread input until it is used up or an answer waits
// to be sent (no further request is read while one does); false when the connection is to be
// closed at once.
bool handle_input(Connection& connection, const Service& service, const ConnectionTable& table) {
  while (connection.has_input() && !connection.has_output() && !connection.end_after_answer) {
    const std::uint8_t* data = connection.buffers->input + connection.input_start;
    std::size_t size = std::size_t{connection.input_end} - connection.input_start;
    Record record;
    std::string_view content;
    const RecordReader::Status status = connection.reader.next(data, size, record, content);
    connection.input_start = static_cast<std::uint16_t>(connection.input_end - size);
    if (status == RecordReader::Status::malformed) return false;
    if (!content.empty()) take_content(connection, record, content);
    if (status == RecordReader::Status::record &&
        !handle_record(connection, record, service, table))
      return false;
  }
  if (!connection.has_input()) connection.input_start = connection.input_end = 0;
  return true;
}

// The state the connection has reached; `held`: it waits for its client to take an answer
// before anything more is read.
ConnectionState reached_state(const Connection& connection, bool held) {
  if (connection.has_output())
    return connection.end_after_answer || connection.output_lost ? ConnectionState::closing
                                                                 : ConnectionState::sending;
  if (held) return ConnectionState::held;
  // A request (or a record) begins, or goes on; else the answer was taken, or nothing came.
  return connection.nothing_under_way() ? ConnectionState::idle : ConnectionState::receiving;
}

os::Interest interest_in(ConnectionState state) {
  switch (state) {
    case ConnectionState::sending:
    case ConnectionState::closing:
      return os::Interest::output;
    case ConnectionState::held:
      return os::Interest::progress;
    default:
      return os::Interest::input;
  }
}

// Ends the step: the connection's buffers settled, the connection in the state it has reached
// and watched for what it waits for there. `progress`: the client took some of an answer, which
// renews that answer's bound; a request keeps the bound of its first byte however slowly the
// rest comes. Inline: each step of every connection ends here.
[[gnu::always_inline]] inline Advanced end_step(Connection& connection, ConnectionTable& table,
                                                bool progress, std::int64_t now,
                                                bool held = false) {
  const ConnectionState reached = reached_state(connection, held);
  const ConnectionTable::StepEnd end =
      table.end_step(connection, reached, progress && reached != ConnectionState::receiving, now);
  if (end == ConnectionTable::StepEnd::no_buffers) return Advanced::close;
  const os::Interest interest = interest_in(reached);
  if (connection.watched != interest) {
    connection.watched = interest;
    if (!os::rewatch(connection.handle, connection.slot, interest)) return Advanced::close;
  }
  return end == ConnectionTable::StepEnd::entered ? Advanced::moved_on : Advanced::unchanged;
}

}  // namespace

Advanced advance(Connection& connection, ConnectionTable& table, const Service& service,
                 std::int64_t now) {
  bool progress = false;
  int reads = 0;
  for (;;) {
    if (connection.has_output()) {
      const long sent = connection.send_output();
      if (sent < 0) return Advanced::close;
      progress = progress || sent > 0;
      if (connection.has_output()) return end_step(connection, table, progress, now);
    }
    if (connection.end_after_answer || connection.output_lost) return Advanced::close;
    if (connection.has_input()) {
      if (!handle_input(connection, service, table)) return Advanced::close;
      continue;
    }
    // Past a stop's grace, what was received is answered and the connection ends at the first
    // moment it has nothing under way, however the client keeps sending.
    if (service.stop_grace_over && connection.nothing_under_way()) return Advanced::close;
    // One read a turn, so that every connection gets its turn; stopping, an idle connection is
    // looked at once more before it is closed.
    if (reads == 2 || (reads == 1 && !(service.stopping && connection.nothing_under_way()))) break;
    // What a read leaves needs buffers of the connection's own. Where none can be had, a read
    // waits until the client has taken every answer sent it, so that the next fits the kernel's
    // buffer whole, and takes no more than the record under way, so that it leaves nothing.
    std::uint32_t room = Buffers::size;
    if (!table.can_keep(connection)) {
      if (os::unsent_output(connection.handle) != 0)
        return end_step(connection, table, progress, now, true);
      room = static_cast<std::uint32_t>(
          std::min<std::size_t>(connection.reader.left_in_record(), Buffers::size));
    }
    ++reads;
    const long got = os::read_connection(connection.handle, connection.buffers->input, room);
    if (got == os::nothing_now) {
      if (service.stopping && connection.nothing_under_way() && !connection.fresh)
        return Advanced::close;
      break;
    }
    if (got <= 0) return Advanced::close;
    connection.fresh = false;
    connection.input_start = 0;
    connection.input_end = static_cast<std::uint16_t>(got);
  }
  return end_step(connection, table, progress, now);
}

}  // namespace fastcgi
