#include "runtime/text_stream.h"

#include <algorithm>
#include <cstring>

constinit std::uint16_t io_result = 0;

constinit TextStream standard_input;
constinit TextStream standard_output;
constinit TextStream error_output;
constinit TextStream report_output;

namespace {

constexpr std::uint16_t io_disk_full = 101;
constexpr std::uint16_t io_file_not_open = 103;
constexpr std::uint16_t io_not_open_for_output = 105;

os::Handle std_input_handle;
os::Handle std_output_handle;
os::Handle std_error_handle;

constexpr char default_line_break[] = "\r\n";

// Output code pages in which the console reports characters rather than bytes written, so a
// short count from it is no failure.
bool counts_characters(std::uint32_t code_page) {
  switch (code_page) {
    case 1200:
    case 1201:
    case 12000:
    case 12001:
    case 65000:
    case 65001:
      return true;
    default:
      return false;
  }
}

// Inline: it ends every page line, right after its line end.
inline void send_pending(TextStream& stream) {
  if (stream.pending == 0) return;
  std::uint32_t written = 0;
  const auto count = static_cast<std::uint32_t>(stream.pending);
  const bool sent = stream.sink != nullptr
                        ? stream.sink(stream, stream.buffer, count, &written)
                        : os::WriteFile(stream.handle, stream.buffer, count, &written);
  if (!sent) {
    written = 0;
  } else if (written < count) {
    std::uint32_t console_mode;
    if (os::GetConsoleMode(stream.handle, &console_mode) &&
        counts_characters(os::GetConsoleOutputCP()))
      written = count;
  }
  if (written != count) io_result = io_disk_full;
  stream.pending = 0;  // what did not go out is dropped, never sent again
}

// Bytes beyond the buffer's free room: it is filled and sent as often as they need.
[[gnu::noinline]] void append_overflowing(TextStream& stream, const char* bytes, std::size_t n) {
  auto free = static_cast<std::size_t>(stream.capacity - stream.pending);
  // Strictly greater: an exactly full buffer waits for the next byte, the line end or a flush.
  while (n > free) {
    std::memcpy(stream.buffer + stream.pending, bytes, free);
    stream.pending = stream.capacity;
    send_pending(stream);
    bytes += free;
    n -= free;
    free = static_cast<std::size_t>(stream.capacity - stream.pending);
  }
  std::memcpy(stream.buffer + stream.pending, bytes, n);
  stream.pending += static_cast<std::int32_t>(n);
}

// A page line fits the buffer, so this is one copy.
inline void append_bytes(TextStream& stream, const char* bytes, std::size_t n) {
  if (n > static_cast<std::size_t>(stream.capacity - stream.pending))
    return append_overflowing(stream, bytes, n);
  std::memcpy(stream.buffer + stream.pending, bytes, n);
  stream.pending += static_cast<std::int32_t>(n);
}

// Out of line: no page line asks for a width.
[[gnu::noinline]] void append_blanks(TextStream& stream, std::size_t n) {
  static constexpr char blanks[32] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                      ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                      ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
  while (n > 0) {
    std::size_t chunk = std::min(n, sizeof blanks);
    append_bytes(stream, blanks, chunk);
    n -= chunk;
  }
}

// Whether the stream may take text now; sets the code for a stream that is not for output.
bool ready_for_output(TextStream& stream) {
  if (io_result != 0) return false;
  if (stream.mode == StreamMode::output) return true;
  io_result = stream.mode == StreamMode::input ? io_not_open_for_output : io_file_not_open;
  return false;
}

std::string_view decimal_text(std::uint32_t magnitude, bool negative, char (&digits)[11]) {
  std::size_t start = sizeof digits;
  do {
    digits[--start] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (negative) digits[--start] = '-';
  return {digits + start, sizeof digits - start};
}

void bind(TextStream& stream, os::Handle handle, StreamMode mode) {
  stream.pending = 0;
  stream.capacity = TextStream::buffer_size;
  stream.flush_each_line = false;
  stream.sink = nullptr;
  stream.sink_context = nullptr;
  stream.line_end_length = sizeof default_line_break - 1;
  std::memcpy(stream.line_end, default_line_break, stream.line_end_length);
  stream.handle = handle;
  stream.mode = mode;
  if (mode == StreamMode::output) stream.flush_each_line = is_standard_handle(handle);
}

}  // namespace

bool is_standard_handle(os::Handle handle) {
  return handle == std_input_handle || handle == std_output_handle || handle == std_error_handle;
}

void init_standard_streams() {
  std_input_handle = os::GetStdHandle(os::STD_INPUT_HANDLE);
  std_output_handle = os::GetStdHandle(os::STD_OUTPUT_HANDLE);
  std_error_handle = os::GetStdHandle(os::STD_ERROR_HANDLE);
  bind(standard_input, std_input_handle, StreamMode::input);
  bind(standard_output, std_output_handle, StreamMode::output);
  bind(error_output, std_error_handle, StreamMode::output);
  bind(report_output, std_output_handle, StreamMode::output);
}

void redirect_output_streams(os::Handle handle, StreamSink page_sink, StreamSink report_sink,
                             void* context) {
  for (TextStream* stream : {&standard_output, &report_output}) {
    bind(*stream, handle, StreamMode::output);
    stream->flush_each_line = false;
    stream->sink = stream == &standard_output ? page_sink : report_sink;
    stream->sink_context = context;
  }
  io_result = 0;
}

void write_text(std::int32_t width, TextStream& stream, std::string_view text) {
  if (!ready_for_output(stream)) return;
  if (width > 0 && static_cast<std::size_t>(width) > text.size())
    append_blanks(stream, static_cast<std::size_t>(width) - text.size());
  append_bytes(stream, text.data(), text.size());
}

void write_number(std::int32_t width, TextStream& stream, std::uint32_t value) {
  char digits[11];
  write_text(width, stream, decimal_text(value, false, digits));
}

void write_number(std::int32_t width, TextStream& stream, std::int32_t value) {
  char digits[11];
  auto magnitude =
      value < 0 ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
  write_text(width, stream, decimal_text(magnitude, value < 0, digits));
}

void end_line(TextStream& stream) {
  if (!ready_for_output(stream)) return;
  // A line end is nearly always two bytes, and every page line has one: a copy of a known size
  // is two moves, where one of any size is a call.
  if (stream.line_end_length == 2 && stream.capacity - stream.pending >= 2) {
    std::memcpy(stream.buffer + stream.pending, stream.line_end, 2);
    stream.pending += 2;
  } else {
    append_bytes(stream, stream.line_end, stream.line_end_length);
  }
  if (stream.flush_each_line) send_pending(stream);
}

void flush_stream(TextStream& stream) {
  if (!ready_for_output(stream)) return;
  send_pending(stream);
}

void flush_standard_streams() {
  for (TextStream* stream : {&standard_output, &error_output, &report_output})
    if (stream->mode == StreamMode::output) flush_stream(*stream);
}
