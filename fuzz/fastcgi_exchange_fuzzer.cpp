// A responder's connection over a real socket pair, fed any bytes as its client in chunks of
// sizes the input chooses: every record the client sends goes through the dispatch, whole
// requests are answered, and what comes back is always well-formed records: each answer's
// output and end under the number of a request the client began, one end per request at most.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>

#include "fastcgi/exchange.h"
#include "fuzz_input.h"
#include "runtime/cgi_request.h"
#include "runtime/text_stream.h"

namespace {

void short_page() {
  write_text(0, standard_output, head_request ? "head" : "page");
  end_line(standard_output);
}

// Checks the records the connection sent; `begun` counts the beginnings the client sent.
void check_answers(const std::string& bytes, const std::map<int, int>& begun) {
  std::map<int, int> ends;
  for (std::size_t at = 0; at < bytes.size();) {
    if (bytes.size() - at < 8 || bytes[at] != 1) std::abort();
    const auto type = static_cast<std::uint8_t>(bytes[at + 1]);
    const int id =
        static_cast<std::uint8_t>(bytes[at + 2]) << 8 | static_cast<std::uint8_t>(bytes[at + 3]);
    const std::size_t length =
        static_cast<std::uint8_t>(bytes[at + 4]) << 8 | static_cast<std::uint8_t>(bytes[at + 5]);
    if (bytes.size() - at - 8 < length + static_cast<std::uint8_t>(bytes[at + 6])) std::abort();
    if ((type == 3 || type == 6) && begun.count(id) == 0) std::abort();
    if (type == 3 && ++ends[id] > begun.at(id)) std::abort();
    if (type != 3 && type != 6 && type != 10 && type != 11) std::abort();
    at += 8 + length + static_cast<std::uint8_t>(bytes[at + 6]);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  SplitStream input;
  if (!split_stream(data, size, 8, input)) return 0;
  const std::size_t chunk_count = input.size_count;
  const std::uint8_t* chunks = input.sizes;
  const std::string stream(reinterpret_cast<const char*>(input.stream), input.stream_size);
  // The beginnings the client sends, by number, read the simple way: whole records in a row.
  std::map<int, int> begun;
  for (std::size_t at = 0; at + 8 <= stream.size();) {
    const int id =
        static_cast<std::uint8_t>(stream[at + 2]) << 8 | static_cast<std::uint8_t>(stream[at + 3]);
    if (stream[at + 1] == 1) ++begun[id];
    at += 8 +
          (static_cast<std::uint8_t>(stream[at + 4]) << 8 |
           static_cast<std::uint8_t>(stream[at + 5])) +
          static_cast<std::uint8_t>(stream[at + 6]);
  }

  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, ends) != 0) std::abort();
  static fastcgi::ConnectionTable table;
  table.set_capacity(4);
  fastcgi::Connection* connection = table.open(ends[1], 0);
  const fastcgi::Service service = {short_page, false, false};
  std::string answers;
  char buffer[65536];
  std::size_t sent = 0, next_chunk = 0;
  std::int64_t now = 0;
  for (bool open = true; open;) {
    std::size_t chunk =
        chunk_count == 0 ? stream.size() - sent : 1 + chunks[next_chunk++ % chunk_count] % 128;
    if (chunk > stream.size() - sent) chunk = stream.size() - sent;
    if (chunk > 0 &&
        send(ends[0], stream.data() + sent, chunk, MSG_NOSIGNAL) != static_cast<ssize_t>(chunk))
      std::abort();
    sent += chunk;
    open = fastcgi::advance(*connection, table, service, ++now) != fastcgi::Advanced::close;
    for (ssize_t n; (n = read(ends[0], buffer, sizeof buffer)) > 0;) answers.append(buffer, n);
    if (sent == stream.size() && !connection->has_input()) break;
  }
  // What the connection still owes goes out as the client reads it.
  for (int turns = 0; connection->has_output() && turns < 64; ++turns) {
    const bool still_open =
        fastcgi::advance(*connection, table, service, ++now) != fastcgi::Advanced::close;
    for (ssize_t n; (n = read(ends[0], buffer, sizeof buffer)) > 0;) answers.append(buffer, n);
    if (!still_open) break;
  }
  close(ends[0]);
  close(ends[1]);
  table.close(*connection, now);
  check_answers(answers, begun);
  return 0;
}
