/*
 * Drives the text output routines against a recording platform that lists each write and can
 * answer it with a chosen outcome. Text gathers in a 256-byte buffer, which goes out at a line
 * end, at a flush, or when a further byte finds it full. Failures are left in the global
 * io_result: while it is nonzero, new output calls do nothing, until check_io clears it and raises
 * the matching exception. The fixture therefore starts each test with fresh streams, no recorded
 * writes and a zero code.
 */
#include "runtime/text_stream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "capture_raise.h"
#include "recording_platform.h"
#include "runtime/check_io.h"
#include "runtime/fatal_error.h"

namespace {

using recording_platform::WriteOutcome;

// Comparing the sizes in order checks both the number of writes and where the text was split.
std::vector<std::size_t> write_sizes() {
  std::vector<std::size_t> sizes;
  for (const auto& write : recording_platform::writes) sizes.push_back(write.bytes.size());
  return sizes;
}

class TextStreamTest : public testing::Test {
 protected:
  void SetUp() override {
    recording_platform::reset();
    init_standard_streams();
    io_result = 0;
    fatal_error_hook = fatal_error_to_exception;  // as start-up installs it
  }
  // Some tests end with a code still set, such as 105 after a refused flush, and that would
  // silence the output of whatever runs next in this process.
  void TearDown() override { io_result = 0; }
};

TEST_F(TextStreamTest, EachLineLeavesInWritesOfAtMost256Bytes) {
  struct Case {
    std::size_t text_length;
    std::vector<std::size_t> writes_at_text;
    std::vector<std::size_t> writes_at_line_end;
  };
  // The second list is cumulative, as the record is not reset between text and line end. For 600
  // characters, two full buffers leave while the text is added; the remaining 88 go out with CR LF
  // as 90.
  const Case cases[] = {
      {0, {}, {2}},
      {10, {}, {12}},
      {254, {}, {256}},
      {255, {}, {256, 1}},  // the CR fills the buffer, the LF needs a second send
      {256, {}, {256, 2}},  // an exactly full buffer waits for the next byte
      {600, {256, 256}, {256, 256, 90}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text_length);
    recording_platform::reset();
    std::string text(c.text_length, 'x');
    write_text(0, standard_output, text);
    EXPECT_EQ(write_sizes(), c.writes_at_text);
    end_line(standard_output);
    EXPECT_EQ(write_sizes(), c.writes_at_line_end);
    std::string sent;
    for (const auto& write : recording_platform::writes) sent += write.bytes;
    EXPECT_EQ(sent, text + "\r\n");
    EXPECT_EQ(io_result, 0);
  }
}

TEST_F(TextStreamTest, WidthPadsWithBlanksAndNeverCuts) {
  struct Case {
    int width;
    std::string text;
    std::string sent;
  };
  // A negative width acts like zero. Width 300 needs 299 blanks, more than one buffer holds, so
  // the padding itself must cross a send; that is why the check joins all writes.
  const Case cases[] = {
      {5, "ab", "   ab"}, {2, "abcde", "abcde"}, {0, "ab", "ab"},
      {-4, "ab", "ab"},   {3, "", "   "},        {300, "x", std::string(299, ' ') + "x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    recording_platform::reset();
    write_text(c.width, standard_output, c.text);
    // No line end follows, so only this flush brings the text out.
    flush_stream(standard_output);
    std::string sent;
    for (const auto& write : recording_platform::writes) sent += write.bytes;
    EXPECT_EQ(sent, c.sent);
  }
}

TEST_F(TextStreamTest, NumbersAreWrittenInDecimal) {
  // The lowest value is computed because 2147483648 does not fit an int before the minus sign is
  // applied.
  write_number(0, standard_output, std::int32_t{-2147483647 - 1});
  write_text(0, standard_output, " ");
  // Width 4 gives three blanks and the 7; with the separate blank before it, four blanks stand in
  // the expected line.
  write_number(4, standard_output, std::uint32_t{7});
  write_text(0, standard_output, " ");
  write_number(0, standard_output, std::uint32_t{4294967295u});
  end_line(standard_output);
  ASSERT_EQ(recording_platform::writes.size(), 1u);
  EXPECT_EQ(recording_platform::writes[0].bytes, "-2147483648    7 4294967295\r\n");
}

TEST_F(TextStreamTest, FailedOrShortWriteLeaves101AndDropsTheBytes) {
  // A write counts as failed when the call reports failure, whatever its count, and also when it
  // reports success with fewer than the 11 bytes sent.
  const WriteOutcome outcomes[] = {{false, 0}, {false, 3}, {true, 3}, {true, 0}};
  for (const WriteOutcome& outcome : outcomes) {
    SCOPED_TRACE(testing::Message() << outcome.success << "/" << outcome.written);
    recording_platform::reset();
    io_result = 0;
    recording_platform::write_outcome = [&](std::uint32_t) { return outcome; };
    write_text(0, standard_output, "lost line");
    end_line(standard_output);
    EXPECT_EQ(io_result, 101);
    // The bytes are dropped: nothing is retried, at a later flush or otherwise.
    io_result = 0;
    // The code must be zero as well, or the flush would do nothing and the empty record would
    // prove nothing about the buffer.
    recording_platform::reset();
    flush_standard_streams();
    EXPECT_TRUE(recording_platform::writes.empty());
  }
}

TEST_F(TextStreamTest, ShortWriteToAConsoleCountingCharactersIsComplete) {
  struct Case {
    bool console;
    std::uint32_t code_page;
    // The expected code. In the loop, the bare io_result is the global and c.io_result is this
    // field.
    std::uint16_t io_result;
  };
  // A short count is accepted only on a console with one of the Unicode code pages. The last row
  // has such a code page but no console, so it fails.
  const Case cases[] = {{true, 65001, 0}, {true, 1200, 0},   {true, 1201, 0},
                        {true, 12000, 0}, {true, 12001, 0},  {true, 65000, 0},
                        {true, 437, 101}, {true, 1252, 101}, {false, 65001, 101}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code_page);
    recording_platform::reset();
    io_result = 0;
    recording_platform::is_console = c.console;
    recording_platform::console_code_page = c.code_page;
    // Reports one less than asked: the text is 5 bytes, 7 with CR LF, and 6 are reported as
    // written.
    recording_platform::write_outcome = [](std::uint32_t n) { return WriteOutcome{true, n - 1}; };
    write_text(0, standard_output, "\xc3\xa9t\xc3\xa9");
    end_line(standard_output);
    EXPECT_EQ(io_result, c.io_result);
  }
}

TEST_F(TextStreamTest, NothingHappensWhileAFailureIsRecorded) {
  write_text(0, standard_output, "pending");
  io_result = 101;
  write_text(0, standard_output, "more");
  end_line(standard_output);
  flush_stream(standard_output);
  flush_standard_streams();
  EXPECT_EQ(io_result, 101);
  EXPECT_TRUE(recording_platform::writes.empty());
  // Once the failure is cleared, only what came before it goes out.
  io_result = 0;
  flush_stream(standard_output);
  ASSERT_EQ(recording_platform::writes.size(), 1u);
  EXPECT_EQ(recording_platform::writes[0].bytes, "pending");
}

TEST_F(TextStreamTest, AppendUnderWayStillSendsFullBuffersAfterAFailure) {
  // Only the first send fails, so the test can see whether the same write_text call goes on to a
  // second one.
  int sends = 0;
  recording_platform::write_outcome = [&](std::uint32_t n) {
    return ++sends == 1 ? WriteOutcome{false, 0} : WriteOutcome{true, n};
  };
  write_text(0, standard_output, std::string(600, 'x'));
  EXPECT_EQ(write_sizes(), (std::vector<std::size_t>{256, 256}));
  // The later successful send does not clear the code left by the first.
  EXPECT_EQ(io_result, 101);
  // The rest waits for the next send.
  io_result = 0;
  flush_stream(standard_output);
  EXPECT_EQ(write_sizes(), (std::vector<std::size_t>{256, 256, 88}));
}

TEST_F(TextStreamTest, StreamsNotOpenForOutputRefuseText) {
  write_text(0, standard_input, "x");
  EXPECT_EQ(io_result, 105);
  // Cleared between the steps, since a code still set would make the next call return without
  // setting its own.
  io_result = 0;
  TextStream closed;
  end_line(closed);
  EXPECT_EQ(io_result, 103);
  io_result = 0;
  flush_stream(standard_input);
  EXPECT_EQ(io_result, 105);
  EXPECT_TRUE(recording_platform::writes.empty());
}

TEST_F(TextStreamTest, BothStreamsOnStandardOutputSendAtEveryLineEnd) {
  write_text(0, standard_output, "page");
  end_line(standard_output);
  write_text(0, report_output, "report");
  end_line(report_output);
  write_text(0, error_output, "error");
  end_line(error_output);
  // Each line end sends at once, which keeps page and report text in order although two streams
  // share one handle.
  ASSERT_EQ(recording_platform::writes.size(), 3u);
  EXPECT_EQ(recording_platform::writes[0].handle, os::GetStdHandle(os::STD_OUTPUT_HANDLE));
  EXPECT_EQ(recording_platform::writes[1].handle, os::GetStdHandle(os::STD_OUTPUT_HANDLE));
  EXPECT_EQ(recording_platform::writes[2].handle, os::GetStdHandle(os::STD_ERROR_HANDLE));
  flush_standard_streams();
  EXPECT_EQ(recording_platform::writes.size(), 3u);  // nothing was left to send
}

TEST_F(TextStreamTest, CheckIoClearsTheCodeAndRaisesTheIoFailure) {
  check_io();  // nothing recorded: returns
  struct Case {
    std::uint16_t code;
    const char* class_name;
    const char* message;
  };
  // Code 7 has no I/O message here, so it falls back to the general class, with the number padded
  // to three digits.
  const Case cases[] = {{101, "EInOutError", "Disk Full"},
                        {103, "EInOutError", "File not open"},
                        {105, "EInOutError", "File not open for output"},
                        {2, "EInOutError", "File not found"},
                        {7, "Exception", "Unknown Run-Time error : 007"}};
  for (const Case& c : cases) {
    io_result = c.code;
    auto raised = capture_raise([] { check_io(); });
    ASSERT_TRUE(raised.has_value());
    EXPECT_EQ(raised->class_name, c.class_name);
    EXPECT_EQ(raised->message, c.message);
    // capture_raise does not touch io_result, so the zero shows that the code was cleared on the
    // way to the raise.
    EXPECT_EQ(io_result, 0);
  }
}

}  // namespace
