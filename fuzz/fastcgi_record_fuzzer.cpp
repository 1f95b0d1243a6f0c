// The FastCGI record reader over any bytes, fed in chunks of sizes the input chooses, so that
// every split of a record across reads is tried: it never takes more than it is given, always
// makes progress, and reads the same records however the bytes are split.
#include <cstdlib>
#include <vector>

#include "fastcgi/record_reader.h"

namespace {

struct Outcome {
  std::vector<fastcgi::Record> records;
  bool malformed = false;
  bool head_request = false;  // what the parameters said of the method, at the end
};

Outcome read(const std::uint8_t* data, std::size_t size, const std::uint8_t* chunks,
             std::size_t chunk_count) {
  fastcgi::RecordReader reader;
  Outcome outcome;
  std::size_t next_chunk = 0;
  while (size > 0 && !outcome.malformed) {
    std::size_t chunk = chunk_count == 0 ? size : 1 + chunks[next_chunk++ % chunk_count] % 64;
    chunk = chunk < size ? chunk : size;
    const std::uint8_t* piece = data;
    std::size_t left = chunk;
    while (left > 0) {
      const std::size_t before = left;
      fastcgi::Record record;
      auto status = reader.next(piece, left, record);
      if (left > before || piece != data + (chunk - left)) std::abort();
      if (status == fastcgi::RecordReader::Status::malformed) {
        outcome.malformed = true;
        break;
      }
      if (status == fastcgi::RecordReader::Status::record)
        outcome.records.push_back(record);
      else if (left != 0)
        std::abort();  // needing more means everything was taken
    }
    data += chunk;
    size -= chunk;
  }
  outcome.head_request = reader.head_request();
  return outcome;
}

bool same(const fastcgi::Record& a, const fastcgi::Record& b) {
  return a.type == b.type && a.request_id == b.request_id && a.content_length == b.content_length &&
         a.role == b.role && a.flags == b.flags && a.asked_values == b.asked_values;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first bytes choose the chunk sizes; the rest is the stream.
  const std::size_t chunk_count = data[0] % 16;
  if (size < 1 + chunk_count) return 0;
  const std::uint8_t* chunks = data + 1;
  const std::uint8_t* stream = data + 1 + chunk_count;
  const std::size_t stream_size = size - 1 - chunk_count;
  const Outcome whole = read(stream, stream_size, nullptr, 0);
  const Outcome split = read(stream, stream_size, chunks, chunk_count);
  if (whole.malformed != split.malformed || whole.records.size() != split.records.size() ||
      (!whole.malformed && whole.head_request != split.head_request))
    std::abort();
  for (std::size_t i = 0; i < whole.records.size(); ++i)
    if (!same(whole.records[i], split.records[i])) std::abort();
  return 0;
}
