// The FastCGI record reader over any bytes, fed in chunks of sizes the input chooses, so that
// every split of a record across reads is tried: it never takes more than it is given, always
// makes progress, hands over content only from what it was given, and reads the same records
// with the same content however the bytes are split.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fastcgi/record_reader.h"
#include "fuzz_input.h"

namespace {

struct Outcome {
  std::vector<fastcgi::Record> records;
  std::vector<std::string> contents;  // each record's content, its pieces put together
  bool malformed = false;
};

Outcome read(const std::uint8_t* data, std::size_t size, const std::uint8_t* chunks,
             std::size_t chunk_count) {
  fastcgi::RecordReader reader;
  Outcome outcome;
  std::string content;
  std::size_t next_chunk = 0;
  while (size > 0 && !outcome.malformed) {
    std::size_t chunk = chunk_count == 0 ? size : 1 + chunks[next_chunk++ % chunk_count] % 64;
    chunk = chunk < size ? chunk : size;
    const std::uint8_t* piece = data;
    std::size_t left = chunk;
    for (;;) {
      const std::uint8_t* before = piece;
      fastcgi::Record record;
      std::string_view part;
      const auto status = reader.next(piece, left, record, part);
      if (piece < before || piece != data + (chunk - left)) std::abort();
      const auto* part_start = reinterpret_cast<const std::uint8_t*>(part.data());
      if (!part.empty() && (part_start < before || part_start + part.size() > piece)) std::abort();
      content += part;
      if (status == fastcgi::RecordReader::Status::need_more) {
        if (left != 0) std::abort();  // needing more means everything was taken
        break;
      }
      if (status == fastcgi::RecordReader::Status::malformed) {
        outcome.malformed = true;
        break;
      }
      if (status == fastcgi::RecordReader::Status::record) {
        if (record.type != fastcgi::RecordType::begin_request &&
            content.size() != record.content_length)
          std::abort();
        outcome.records.push_back(record);
        outcome.contents.push_back(content);
        content.clear();
      }
    }
    data += chunk;
    size -= chunk;
  }
  return outcome;
}

bool same(const fastcgi::Record& a, const fastcgi::Record& b) {
  return a.type == b.type && a.type_byte == b.type_byte && a.request_id == b.request_id &&
         a.content_length == b.content_length && a.begin.role == b.begin.role &&
         a.begin.flags == b.begin.flags;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The first bytes choose the chunk sizes; the rest is the stream.
  SplitStream input;
  if (!split_stream(data, size, 16, input)) return 0;
  const Outcome whole = read(input.stream, input.stream_size, nullptr, 0);
  const Outcome split = read(input.stream, input.stream_size, input.sizes, input.size_count);
  if (whole.malformed != split.malformed || whole.records.size() != split.records.size() ||
      whole.contents != split.contents)
    std::abort();
  for (std::size_t i = 0; i < whole.records.size(); ++i)
    if (!same(whole.records[i], split.records[i])) std::abort();
  return 0;
}
