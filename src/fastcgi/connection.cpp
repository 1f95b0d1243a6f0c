/*
 * Queues answer records in the connection's output buffer and sends them as far as the client
 * takes them. add_record appends at output_end and send_output advances output_start, so the
 * unsent bytes lie between the two offsets. Once output_lost is set, later records are dropped, so
 * none follows a gap.
 */
#include "fastcgi/connection.h"

#include <cstring>

namespace fastcgi {

void Connection::add_record(RecordType type, std::uint16_t id, const void* content,
                            std::size_t length) {
  if (output_lost) return;
  if (output_start == output_end) output_start = output_end = 0;
  if (Buffers::size - output_end < header_size + length) {
    // Make room by sending what the client takes now, then by moving what is left down.
    if (send_output() < 0) {
      output_lost = true;
      return;
    }
    // The ranges may overlap, hence memmove. With 1000 of 4000 bytes sent, the 3000 left move to
    // the front and 1096 are free.
    std::memmove(buffers->output, buffers->output + output_start,
                 std::size_t{output_end} - output_start);
    output_end = static_cast<std::uint16_t>(output_end - output_start);
    output_start = 0;
    if (Buffers::size - output_end < header_size + length) {
      output_lost = true;
      return;
    }
  }
  std::uint8_t header[header_size];
  encode_header(type, id, static_cast<std::uint16_t>(length), header);
  std::memcpy(buffers->output + output_end, header, sizeof header);
  if (length > 0) std::memcpy(buffers->output + output_end + sizeof header, content, length);
  output_end = static_cast<std::uint16_t>(output_end + sizeof header + length);
}

long Connection::send_output() {
  const long sent = os::send_connection(handle, buffers->output + output_start,
                                        std::uint32_t{output_end} - output_start);
  if (sent > 0) output_start = static_cast<std::uint16_t>(output_start + sent);
  return sent;
}

}  // namespace fastcgi
