// The FastCGI record reader over the byte streams a web server sends, whole and split at every
// point, and over the records that must close a connection.
#include "fastcgi/record_reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fastcgi_records.h"

namespace {

using fastcgi::Record;
using fastcgi::RecordReader;
using fastcgi::RecordType;

// Takes the reader's own enum and narrows it to the raw type byte, so a value cast from a bare
// number, such as 42 below, goes out unchanged. Padding and version default to a plain version 1
// record.
std::string record(RecordType type, std::uint16_t id, const std::string& content,
                   std::uint8_t padding = 0, std::uint8_t version = 1) {
  return fastcgi_record(static_cast<std::uint8_t>(type), id, content, padding, version);
}

std::string pair(const std::string& name, const std::string& value) {
  return fastcgi_pair(name, value);
}

// What a whole byte stream was read into. The two vectors grow together, so contents[i] belongs to
// records[i]; a record left incomplete at the end of the bytes appears in neither.
struct Read {
  std::vector<Record> records;
  std::vector<std::string> contents;  // each record's content, put together from its pieces
  bool malformed = false;
};

// Feeds the bytes in chunks of the given size.
Read read_all(const std::string& bytes, std::size_t chunk) {
  // One reader serves all the chunks: a header or content cut at a chunk's end can only be
  // completed from the state it keeps between calls.
  RecordReader reader;
  Read read;
  std::string content;
  for (std::size_t start = 0; start < bytes.size() && !read.malformed; start += chunk) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data()) + start;
    // The last chunk may be shorter: 10 bytes in chunks of 4 are fed as 4, 4 and 2.
    std::size_t size = std::min(chunk, bytes.size() - start);
    // One chunk may hold several records, so the reader is called until it asks for more; each
    // call moves data and size past what it took.
    for (;;) {
      Record record;
      std::string_view piece;
      const RecordReader::Status status = reader.next(data, size, record, piece);
      if (status == RecordReader::Status::need_more) break;
      if (status == RecordReader::Status::malformed) {
        // The break leaves only the inner loop; this flag ends the outer one, so nothing is fed
        // after a malformed record.
        read.malformed = true;
        break;
      }
      // Appended before the status is looked at, because the call that completes a record can also
      // carry the last piece of its content.
      content += piece;
      if (status == RecordReader::Status::record) {
        read.records.push_back(record);
        read.contents.push_back(content);
        content.clear();
      }
    }
  }
  return read;
}

TEST(RecordReader, AWholeRequestInEverySplit) {
  const std::string request =
      fastcgi_begin(1, true) +
      record(RecordType::params, 1, pair("QUERY_STRING", "a=1") + pair("LANG", "C"), 3) +
      record(RecordType::params, 1, "") + record(RecordType::stdin_stream, 1, "body", 4) +
      record(RecordType::stdin_stream, 1, "") + record(RecordType::abort_request, 1, "");
  // From one byte at a time, which cuts inside every header, content and padding, up to the whole
  // request in one call.
  for (std::size_t chunk = 1; chunk <= request.size(); ++chunk) {
    SCOPED_TRACE(chunk);
    Read read = read_all(request, chunk);
    ASSERT_FALSE(read.malformed);
    ASSERT_EQ(read.records.size(), 6u);
    EXPECT_EQ(read.records[0].type, RecordType::begin_request);
    EXPECT_EQ(read.records[0].request_id, 1);
    EXPECT_EQ(read.records[0].begin.role, fastcgi::role_responder);
    EXPECT_EQ(read.records[0].begin.flags, fastcgi::flag_keep_connection);
    EXPECT_EQ(read.contents[0], "") << "a beginning is decoded, not handed over";
    // 17 bytes for the first pair (two length bytes, 12 of name, 3 of value) and 7 for the second;
    // the 3 bytes of padding are not counted.
    EXPECT_EQ(read.records[1].content_length, 24);
    EXPECT_EQ(read.contents[1], pair("QUERY_STRING", "a=1") + pair("LANG", "C"));
    EXPECT_EQ(read.records[2].content_length, 0);
    EXPECT_EQ(read.records[3].type, RecordType::stdin_stream);
    EXPECT_EQ(read.contents[3], "body");
    EXPECT_EQ(read.records[5].type, RecordType::abort_request);
  }
}

TEST(RecordReader, ContentIsHandedOverWhereItLies) {
  const std::string request = fastcgi_begin(7, false) +
                              record(RecordType::params, 7, std::string(65535, 'p'), 255) +
                              record(RecordType::stdin_stream, 7, std::string(65535, 'b'));
  // With 65536, the first chunk holds the 16-byte beginning, the 8-byte header and 65512 bytes of
  // the parameters, so their last 23 come in the next chunk as another piece.
  for (std::size_t chunk : {std::size_t{1000}, std::size_t{65536}, request.size()}) {
    Read read = read_all(request, chunk);
    ASSERT_FALSE(read.malformed);
    ASSERT_EQ(read.records.size(), 3u);
    EXPECT_EQ(read.records[1].content_length, 65535);
    EXPECT_EQ(read.contents[1], std::string(65535, 'p'));
    EXPECT_EQ(read.contents[2], std::string(65535, 'b'));
  }
  // A piece points into the bytes given: nothing is copied.
  const std::string one = record(RecordType::params, 1, "abc");
  const auto* data = reinterpret_cast<const std::uint8_t*>(one.data());
  std::size_t size = one.size();
  RecordReader reader;
  Record whole;
  std::string_view piece;
  ASSERT_EQ(reader.next(data, size, whole, piece), RecordReader::Status::record);
  // The content starts right after the 8-byte record header.
  EXPECT_EQ(piece.data(), one.data() + 8);
  EXPECT_EQ(piece, "abc");
  // A record type the responder does not know is read, to be answered with its byte.
  Read unknown = read_all(record(static_cast<RecordType>(42), 0, "??"), 3);
  ASSERT_EQ(unknown.records.size(), 1u);
  EXPECT_EQ(unknown.records[0].type, RecordType::undefined);
  EXPECT_EQ(unknown.records[0].type_byte, 42);
}

TEST(RecordReader, RecordsThatCloseTheConnection) {
  for (const std::string& bytes :
       {record(RecordType::params, 1, "", 0, 2),                     // another protocol version
        record(RecordType::begin_request, 1, std::string(7, '\0')),  // short
        record(RecordType::begin_request, 1, std::string(9, '\0')),  // long
        fastcgi_begin(0, false)}) {                                  // the management id
    SCOPED_TRACE(testing::PrintToString(bytes));
    // A byte at a time and all at once: the verdict must not depend on how the bytes were split.
    EXPECT_TRUE(read_all(bytes, 1).malformed);
    EXPECT_TRUE(read_all(bytes, bytes.size()).malformed);
  }
}

}  // namespace
