// The FastCGI wire format, in one place: a record's 8-byte header read and written side by side,
// the fixed bodies a responder reads (a request's beginning) and writes (a request's end, the
// answer to an unknown type), and the management values it answers.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace fastcgi {

enum class RecordType : std::uint8_t {
  undefined = 0,  // a type byte this protocol version does not define: answered, not refused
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

constexpr std::uint8_t version_1 = 1;
constexpr std::size_t header_size = 8;

struct RecordHeader {
  std::uint8_t version = 0;
  RecordType type = RecordType::undefined;
  std::uint8_t type_byte = 0;  // as sent, for the answer to an unknown type
  std::uint16_t request_id = 0;
  std::uint16_t content_length = 0;
  std::uint8_t padding_length = 0;
};

// Inline, as the other codecs here: each runs for every record, and is a few instructions.
inline RecordHeader decode_header(const std::uint8_t (&bytes)[header_size]) {
  const bool known = bytes[1] >= static_cast<std::uint8_t>(RecordType::begin_request) &&
                     bytes[1] <= static_cast<std::uint8_t>(RecordType::unknown_type);
  return {bytes[0],
          known ? static_cast<RecordType>(bytes[1]) : RecordType::undefined,
          bytes[1],
          static_cast<std::uint16_t>(bytes[2] << 8 | bytes[3]),
          static_cast<std::uint16_t>(bytes[4] << 8 | bytes[5]),
          bytes[6]};
}
inline void encode_header(RecordType type, std::uint16_t request_id, std::uint16_t content_length,
                          std::uint8_t (&bytes)[header_size]) {
  bytes[0] = version_1;
  bytes[1] = static_cast<std::uint8_t>(type);
  bytes[2] = static_cast<std::uint8_t>(request_id >> 8);
  bytes[3] = static_cast<std::uint8_t>(request_id);
  bytes[4] = static_cast<std::uint8_t>(content_length >> 8);
  bytes[5] = static_cast<std::uint8_t>(content_length);
  bytes[6] = 0;  // no padding: the records are read as they come, not aligned
  bytes[7] = 0;
}

// FCGI_BEGIN_REQUEST's body: exactly 8 bytes.
constexpr std::size_t begin_request_length = 8;
constexpr std::uint16_t role_responder = 1;
constexpr std::uint8_t flag_keep_connection = 1;
struct BeginRequest {
  std::uint16_t role = 0;
  std::uint8_t flags = 0;
};
inline BeginRequest decode_begin_request(const std::uint8_t (&body)[begin_request_length]) {
  return {static_cast<std::uint16_t>(body[0] << 8 | body[1]), body[2]};
}

enum class ProtocolStatus : std::uint8_t {
  request_complete = 0,
  cant_multiplex = 1,
  unknown_role = 3,
};
using FixedBody = std::array<std::uint8_t, 8>;
inline FixedBody end_request_body(std::uint32_t application_status, ProtocolStatus status) {
  return {static_cast<std::uint8_t>(application_status >> 24),
          static_cast<std::uint8_t>(application_status >> 16),
          static_cast<std::uint8_t>(application_status >> 8),
          static_cast<std::uint8_t>(application_status),
          static_cast<std::uint8_t>(status),
          0,
          0,
          0};
}
FixedBody unknown_type_body(std::uint8_t type_byte);

// The names FCGI_GET_VALUES may ask for that a responder answers, as bits, in answer order.
enum ValueName : std::uint8_t {
  max_connections = 1,
  max_requests = 2,
  multiplexes_connections = 4,
};
// The bit of a name asked for; 0 for any other name, which the answer leaves out.
std::uint8_t value_name(std::string_view name);
// FCGI_GET_VALUES_RESULT's body for the names asked for: one connection per request, up to
// `connections` of them.
struct ValuesResult {
  std::uint8_t bytes[80];
  std::size_t size = 0;
};
ValuesResult values_result(std::uint8_t asked, int connections);

}  // namespace fastcgi
