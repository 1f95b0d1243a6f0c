#include "fastcgi/connection.h"

#include <cstring>

namespace fastcgi {

bool Connection::add_record(RecordType type, std::uint16_t id, const void* content,
                            std::size_t length) {
  if (output_start == output_end) output_start = output_end = 0;
  if (buffer_size - output_end < 8 + length) return false;
  const std::uint8_t header[8] = {1,
                                  static_cast<std::uint8_t>(type),
                                  static_cast<std::uint8_t>(id >> 8),
                                  static_cast<std::uint8_t>(id & 0xFF),
                                  static_cast<std::uint8_t>(length >> 8),
                                  static_cast<std::uint8_t>(length & 0xFF),
                                  0,
                                  0};
  std::memcpy(output + output_end, header, sizeof header);
  if (length > 0) std::memcpy(output + output_end + sizeof header, content, length);
  output_end = static_cast<std::uint16_t>(output_end + sizeof header + length);
  return true;
}

long Connection::send_output() {
  const long sent =
      os::send_connection(handle, output + output_start, std::uint32_t{output_end} - output_start);
  if (sent > 0) output_start = static_cast<std::uint16_t>(output_start + sent);
  return sent;
}

}  // namespace fastcgi
