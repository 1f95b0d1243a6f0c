// Buffered text output on a platform handle, with the thread's I/O error state. A failed write
// never raises: it leaves a code in io_result, every stream operation then does nothing, and
// the caller's check_io turns the code into an exception.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/platform.h"

enum class StreamMode { closed, input, output };

struct TextStream;
// Where a stream's bytes go: WriteFile's contract (the whole block, or failure), given the
// stream, whose sink_context says where it writes. Null is the platform's WriteFile itself.
using StreamSink = bool (*)(TextStream& stream, const void* data, std::uint32_t count,
                            std::uint32_t* written);

struct TextStream {
  static constexpr std::int32_t buffer_size = 256;

  os::Handle handle = 0;
  StreamMode mode = StreamMode::closed;
  std::int32_t capacity = buffer_size;
  std::int32_t pending = 0;
  std::uint8_t line_end_length = 0;
  char line_end[3] = {};
  bool flush_each_line = false;
  StreamSink sink = nullptr;
  void* sink_context = nullptr;  // the sink's own: what the stream writes to
  char buffer[buffer_size] = {};
};

// The I/O error code and the standard streams of the program's one thread. Plain process-wide
// state: thread-local storage would be emulated on Windows, and its first use allocates.
extern constinit std::uint16_t io_result;

// The input stream of the standard set: nothing reads through it (a CGI body is discarded by
// discard_request_body, and a responder reads its sockets).
extern constinit TextStream standard_input;
extern constinit TextStream standard_output;
extern constinit TextStream error_output;   // bound like the others; nothing writes to it
extern constinit TextStream report_output;  // the failure reports, on the standard output handle

void init_standard_streams();
// The page's output and the failure reports go to `handle` through their sinks, with the
// sinks' context, sent when the buffer fills or at a flush rather than at each line end; the
// I/O state starts clean. For a FastCGI responder, whose requests each get the same page.
void redirect_output_streams(os::Handle handle, StreamSink page_sink, StreamSink report_sink,
                             void* context);
bool is_standard_handle(os::Handle handle);

// Blanks first when width exceeds the text's length; a longer text is never cut. (Every caller
// here passes width 0: the blanks are the stream's general form, which nothing uses.)
void write_text(std::int32_t width, TextStream& stream, std::string_view text);
// Numbers in decimal, with the same width rule; part of the stream's interface that nothing in
// this program calls.
void write_number(std::int32_t width, TextStream& stream, std::int32_t value);
void write_number(std::int32_t width, TextStream& stream, std::uint32_t value);
void end_line(TextStream& stream);
void flush_stream(TextStream& stream);
void flush_standard_streams();
