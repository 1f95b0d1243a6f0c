#include "fastcgi/protocol.h"

#include <cstring>

namespace fastcgi {

RecordHeader decode_header(const std::uint8_t (&bytes)[header_size]) {
  RecordHeader header;
  header.version = bytes[0];
  header.type_byte = bytes[1];
  const bool known = bytes[1] >= static_cast<std::uint8_t>(RecordType::begin_request) &&
                     bytes[1] <= static_cast<std::uint8_t>(RecordType::unknown_type);
  header.type = known ? static_cast<RecordType>(bytes[1]) : RecordType::unknown;
  header.request_id = static_cast<std::uint16_t>(bytes[2] << 8 | bytes[3]);
  header.content_length = static_cast<std::uint16_t>(bytes[4] << 8 | bytes[5]);
  header.padding_length = bytes[6];
  return header;
}

void encode_header(RecordType type, std::uint16_t request_id, std::uint16_t content_length,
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

BeginRequest decode_begin_request(const std::uint8_t (&body)[begin_request_length]) {
  return {static_cast<std::uint16_t>(body[0] << 8 | body[1]), body[2]};
}

FixedBody end_request_body(std::uint32_t application_status, ProtocolStatus status) {
  return {static_cast<std::uint8_t>(application_status >> 24),
          static_cast<std::uint8_t>(application_status >> 16),
          static_cast<std::uint8_t>(application_status >> 8),
          static_cast<std::uint8_t>(application_status),
          static_cast<std::uint8_t>(status),
          0,
          0,
          0};
}

FixedBody unknown_type_body(std::uint8_t type_byte) { return {type_byte, 0, 0, 0, 0, 0, 0, 0}; }

std::uint8_t value_name(std::string_view name) {
  if (name == "FCGI_MAX_CONNS") return max_connections;
  if (name == "FCGI_MAX_REQS") return max_requests;
  if (name == "FCGI_MPXS_CONNS") return multiplexes_connections;
  return 0;
}

namespace {

// A number as the values record writes it: decimal digits.
std::string_view decimal(int value, char (&digits)[12]) {
  char* end = digits + sizeof digits;
  char* at = end;
  do *--at = static_cast<char>('0' + value % 10);
  while ((value /= 10) > 0);
  return {at, static_cast<std::size_t>(end - at)};
}

}  // namespace

ValuesResult values_result(std::uint8_t asked, int connections) {
  ValuesResult result;
  // One name-value pair each, all lengths below 128: lengths, name, value.
  auto put = [&result](std::string_view name, std::string_view value) {
    result.bytes[result.size++] = static_cast<std::uint8_t>(name.size());
    result.bytes[result.size++] = static_cast<std::uint8_t>(value.size());
    std::memcpy(result.bytes + result.size, name.data(), name.size());
    result.size += name.size();
    std::memcpy(result.bytes + result.size, value.data(), value.size());
    result.size += value.size();
  };
  char digits[12];
  const std::string_view count = decimal(connections, digits);
  if (asked & max_connections) put("FCGI_MAX_CONNS", count);
  if (asked & max_requests) put("FCGI_MAX_REQS", count);
  if (asked & multiplexes_connections) put("FCGI_MPXS_CONNS", "0");
  return result;
}

}  // namespace fastcgi
