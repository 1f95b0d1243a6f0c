#include "fastcgi/request.h"

#include <algorithm>
#include <cstdint>

#include "runtime/cgi_request.h"
#include "runtime/process_exit.h"
#include "runtime/text_stream.h"

namespace fastcgi {
namespace {

// How long, in all, the client of a request that failed may take to read its report before the
// process ends: the process's last wait.
constexpr std::int64_t failed_request_wait_ms = 30000;

// The page's stream: its bytes as FCGI_STDOUT records of the request on the connection the
// stream writes to. A connection that fails is not the page's failure: the page goes on, and
// the connection is closed after it.
bool send_page_output(TextStream& stream, const void* data, std::uint32_t count,
                      std::uint32_t* written) {
  *written = count;
  Connection& connection = *static_cast<Connection*>(stream.sink_context);
  auto bytes = static_cast<const char*>(data);
  for (std::uint32_t done = 0; done < count;) {
    const std::uint32_t piece = std::min<std::uint32_t>(count - done, 1024);
    connection.add_record(RecordType::stdout_stream, connection.request.id, bytes + done, piece);
    done += piece;
  }
  return true;
}

// The report's stream: what the page left in its own buffer goes first, so that the report
// follows everything the page wrote, however long the report.
bool send_report_output(TextStream& stream, const void* data, std::uint32_t count,
                        std::uint32_t* written) {
  flush_stream(standard_output);
  return send_page_output(stream, data, count, written);
}

// The rest of the page and any report, the end of the output stream and the application's
// status.
void finish_answer(Connection& connection, std::uint32_t status) {
  flush_stream(standard_output);
  flush_stream(report_output);
  connection.add_record(RecordType::stdout_stream, connection.request.id, nullptr, 0);
  end_request(connection, connection.request.id, status, ProtocolStatus::request_complete);
}

// On a failure's way out of the process: the request ends with the process's status, and its
// client gets a bounded wait, in all, to take the report.
void end_failed_request() {
  Connection& connection = *static_cast<Connection*>(standard_output.sink_context);
  finish_answer(connection, static_cast<std::uint32_t>(exit_code));
  const std::int64_t until = os::monotonic_milliseconds() + failed_request_wait_ms;
  while (connection.has_output() && connection.send_output() >= 0 && connection.has_output()) {
    const std::int64_t left = until - os::monotonic_milliseconds();
    if (left <= 0 || !os::wait_for_output(connection.handle, static_cast<int>(left))) break;
  }
}

}  // namespace

void take_params(Request& request, std::string_view piece) {
  if (request.method_known) return;
  PairReader& params = request.params;
  params.take_all(piece, [&] {
    if (params.name() != "REQUEST_METHOD") return true;
    request.head = params.value() == "HEAD";
    request.method_known = true;
    return false;
  });
}

void answer(Connection& connection, void (*page_routine)()) {
  redirect_output_streams(connection.handle, send_page_output, send_report_output, &connection);
  head_request = connection.request.head;
  exit_finalisation = end_failed_request;
  // The page routine has no caller frame: the caller walks of its failures end at it.
  os::call_as_outermost(page_routine);
  exit_finalisation = nullptr;
  head_request = false;
  finish_answer(connection, 0);
}

void end_request(Connection& connection, std::uint16_t id, std::uint32_t status,
                 ProtocolStatus protocol_status) {
  const FixedBody body = end_request_body(status, protocol_status);
  connection.add_record(RecordType::end_request, id, body.data(), body.size());
}

}  // namespace fastcgi
