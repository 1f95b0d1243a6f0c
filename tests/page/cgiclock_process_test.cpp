// The program as a whole process, as a web server runs it.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "emulated.h"
#include "expected_page.h"
#include "faketime.h"
#include "report_shape.h"
#include "run_process.h"

namespace {

const std::string program = CGICLOCK_BINARY;
// The same objects linked dynamically, into which libfaketime can be preloaded.
const std::string twin = CGICLOCK_DYNAMIC_BINARY;

// The C library's clock, started at a fixed local time (UTC) by libfaketime (in the twin).
std::vector<std::string> at_time(const std::string& local_time) {
  return {faketime_preload, "FAKETIME=@" + local_time};
}

TEST(CgiclockProcess, WritesThePageAtAFixedTime) {
  ProcessResult result = run_process({twin}, {at_time("2024-02-29 12:34:56")});
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out, page_with_date("02/29/24 12:34:56"));
  EXPECT_EQ(result.out.size(), 479u + 17u);
}

TEST(CgiclockProcess, TheShippedBinaryWritesThePageInTheInstalledLocale) {
  // Static, it still reads the locale data of the system it runs on.
  struct Case {
    const char* locale;
    const char* date;  // the date half, by shape: 9 a digit
  };
  for (Case c : {Case{"C", "99/99/99"}, Case{"ja_JP.UTF-8", "9999年99月99日"},
                 Case{"de_DE.UTF-8", "99.99.9999"}}) {
    SCOPED_TRACE(c.locale);
    ProcessResult result = run_process({program}, {{std::string("LANG=") + c.locale}});
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.err, "");
    std::string date_line = result.out.substr(0, result.out.rfind("\r\n</body>"));
    date_line = date_line.substr(date_line.rfind("\r\n") + 2);
    std::string shape = date_line;
    for (char& ch : shape)
      if (ch >= '0' && ch <= '9') ch = '9';
    EXPECT_TRUE(shape == c.date || shape == std::string(c.date) + " 99:99:99") << date_line;
    EXPECT_EQ(result.out, page_with_date(date_line));
  }
}

TEST(CgiclockProcess, AtMidnightTheDateLineIsTheDateAlone) {
  ProcessResult result = run_process({twin}, {at_time("2024-02-29 00:00:00")});
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.out, page_with_date("02/29/24"));
}

TEST(CgiclockProcess, RequestDataChangesNothing) {
  ProcessResult plain = run_process({twin}, {at_time("2024-02-29 12:34:56")});
  ProcessOptions request = {at_time("2024-02-29 12:34:56")};
  for (const char* variable : {"REQUEST_METHOD=POST", "QUERY_STRING=a=1&b=%00", "CONTENT_LENGTH=5",
                               "HTTP_ACCEPT_LANGUAGE=ja"})
    request.environment.push_back(variable);
  request.input = "a=1&b";
  ProcessResult with_request = run_process({twin, "--help", "x=1"}, request);
  EXPECT_EQ(with_request.out, plain.out);
  EXPECT_EQ(with_request.exit_status, 0);
}

TEST(CgiclockProcess, EveryMethodButHeadGetsThePage) {
  for (const char* method : {"GET", "POST", "PUT", "PATCH", "DELETE", "OPTIONS", "head", "HEADX"}) {
    SCOPED_TRACE(method);
    ProcessResult result = run_process({program}, {{std::string("REQUEST_METHOD=") + method}});
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_TRUE(result.out.ends_with("</html>\r\n")) << result.out;
  }
  ProcessResult head = run_process({program}, {{"REQUEST_METHOD=HEAD"}});
  EXPECT_EQ(head.exit_status, 0);
  EXPECT_EQ(head.err, "");
  EXPECT_EQ(head.out, "content-type: text/html\r\n\r\n");
}

// RFC 3875: the body is CONTENT_LENGTH bytes of standard input, and no more may be read.
TEST(CgiclockProcess, TheBodyIsReadUpToItsLengthAndNoFurther) {
  struct Case {
    const char* content_length;  // null: not set
    const char* input;
    const char* left;
    const char* transfer_encoding = nullptr;  // HTTP_TRANSFER_ENCODING; null: not set
  };
  for (Case c : {Case{"3", "abcdefghij", "defghij"}, Case{"10", "abcdefghij", ""},
                 Case{"100", "abc", ""},  // the body ends early: its end is the end
                 Case{"0", "abc", "abc"}, Case{nullptr, "abc", "abc"}, Case{"-3", "abc", "abc"},
                 Case{"3x", "abc", "abc"}, Case{"", "abc", "abc"},
                 Case{"99999999999999999999999", "abc", "abc"},
                 // Sent in chunks, the body has no length: it runs to the end of the input.
                 Case{nullptr, "abcdefghij", "", "chunked"},
                 Case{"3", "abcdefghij", "defghij", "chunked"},  // a length still rules
                 Case{"-3", "abc", "abc", "chunked"}}) {
    SCOPED_TRACE(c.content_length ? c.content_length : "(unset)");
    SCOPED_TRACE(c.transfer_encoding ? c.transfer_encoding : "(no transfer encoding)");
    ProcessOptions options;
    if (c.content_length != nullptr)
      options.environment.push_back(std::string("CONTENT_LENGTH=") + c.content_length);
    if (c.transfer_encoding != nullptr)
      options.environment.push_back(std::string("HTTP_TRANSFER_ENCODING=") + c.transfer_encoding);
    options.input = c.input;
    ProcessResult result = run_process({program}, options);
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_TRUE(result.out.ends_with("</html>\r\n"));
    EXPECT_EQ(result.input_left, c.left);
  }
}

// The program's standard input and output one socket, as Apache's mod_cgid gives them: a body
// left unread would reset the socket, and the page with it. After a failure too.
TEST(CgiclockProcess, OnASocketTheBodyIsReadSoThePageArrivesWhole) {
  for (const std::vector<std::string>& command :
       {std::vector<std::string>{program},
        std::vector<std::string>{FAULT_PROGRAM, "convert-error"}}) {
    SCOPED_TRACE(command[0]);
    int sockets[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sockets), 0);
    const std::string body(12 * 1024, 'b');
    const std::string length = "CONTENT_LENGTH=" + std::to_string(body.size());
    const pid_t child = fork();
    if (child == 0) {
      reset_signal_state();
      dup2(sockets[1], 0);
      dup2(sockets[1], 1);
      close(sockets[0]);
      close(sockets[1]);
      std::vector<char*> args;
      for (const std::string& arg : command) args.push_back(const_cast<char*>(arg.c_str()));
      args.push_back(nullptr);
      char* env[] = {const_cast<char*>("TZ=UTC"), const_cast<char*>(length.c_str()), nullptr};
      execve(args[0], args.data(), env);
      _exit(127);
    }
    close(sockets[1]);
    ASSERT_EQ(send(sockets[0], body.data(), body.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(body.size()));
    shutdown(sockets[0], SHUT_WR);
    std::string out;
    char chunk[4096];
    ssize_t n;
    while ((n = read(sockets[0], chunk, sizeof chunk)) > 0) out.append(chunk, n);
    EXPECT_EQ(n, 0) << "the connection was reset: " << std::strerror(errno);
    close(sockets[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (command.size() == 1) {
      EXPECT_EQ(WEXITSTATUS(status), 0);
      EXPECT_TRUE(out.ends_with("</html>\r\n")) << out;
    } else {
      EXPECT_EQ(WEXITSTATUS(status), 217);
      EXPECT_TRUE(out.ends_with("\r\n\r\n")) << out;
    }
  }
}

// A body announced and never sent holds the process for its bound (ten seconds), no longer.
TEST(CgiclockProcess, ABodyThatNeverComesDoesNotHoldTheProcess) {
  ProcessOptions options = {{"CONTENT_LENGTH=100"}};
  options.input_left_open = true;
  ProcessResult result = run_process({program}, options);
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_TRUE(result.out.ends_with("</html>\r\n"));
}

// The source line of each page line's statement, in page order.
std::vector<int> page_source_lines() {
  std::ifstream source(CGICLOCK_PAGE_SOURCE);
  std::vector<int> lines;
  std::string text;
  for (int number = 1; std::getline(source, text); ++number)
    if (text.starts_with("  PAGE_LINE(")) lines.push_back(number);
  return lines;
}

// The given write calls fail. No clock is preloaded here: strace counts every write call, and
// libfaketime sometimes makes one of its own.
std::vector<std::string> write_failure_at(const std::string& when, std::string& page_part,
                                          const std::string& binary = program) {
  ProcessResult result = run_process({"strace", "-qq", "-o", "/dev/null", "-e", "trace=write", "-e",
                                      "inject=write:error=EIO:when=" + when, binary});
  EXPECT_EQ(result.exit_status, 217);
  EXPECT_EQ(result.err, "");
  std::size_t report = result.out.find("An unhandled");
  if (report == std::string::npos) report = result.out.find("EInOutError");
  page_part = result.out.substr(0, report);
  return crlf_lines(result.out.substr(report == std::string::npos ? result.out.size() : report));
}

// The k-th line write fails: lines 1 to k-1 have gone out, then the four-line report that names
// the page line, and status 217.
TEST(CgiclockProcess, AFailedLineWriteEndsThePageWithTheReport) {
  const std::vector<int> source_lines = page_source_lines();
  ASSERT_EQ(source_lines.size(), 18u);
  for (int k = 1; k <= 18; ++k) {
    SCOPED_TRACE(k);
    std::string page_part;
    std::vector<std::string> report = write_failure_at(std::to_string(k), page_part);
    // The date line, where it went out, is the clock's; everything else is fixed.
    std::vector<std::string> sent = crlf_lines(page_part);
    std::string date = sent.size() > date_line_index ? sent[date_line_index] : "";
    if (k > 16) {
      EXPECT_TRUE(is_c_date_line(date)) << date;
    }
    const std::string page = page_with_date(date);
    std::size_t line_start = 0;
    for (int line = 1; line < k; ++line) line_start = page.find("\r\n", line_start) + 2;
    EXPECT_EQ(page_part, page.substr(0, line_start));
    ASSERT_EQ(report.size(), 4u);
    const std::string address = expect_report(report, 0, "EInOutError : Disk Full");
    EXPECT_EQ(report[2], "  " + address + "  main,  line " + std::to_string(source_lines[k - 1]) +
                             " of response.cpp");
  }
}

TEST(CgiclockProcess, AReportWhoseWritesFailGoesOnWithItsNextLine) {
  std::string page_part;
  // Page line 5 fails, then the report's headline: the rest of the report still goes out.
  std::vector<std::string> report = write_failure_at("5..6", page_part);
  ASSERT_EQ(report.size(), 3u);
  EXPECT_EQ(report[0], "EInOutError : Disk Full");
  EXPECT_TRUE(report[1].ends_with(" of response.cpp")) << report[1];
  EXPECT_EQ(report[2], "");
  // Nothing can be written any more: the first four lines, and still status 217.
  report = write_failure_at("5+", page_part);
  EXPECT_TRUE(report.empty());
  EXPECT_EQ(page_part, page_with_date("").substr(0, page_part.size()));
  EXPECT_EQ(crlf_lines(page_part).size(), 4u);
}

TEST(CgiclockProcess, WithoutLineInformationTheBacktraceShowsAddressesAlone) {
  std::string stripped = testing::TempDir() + "cgiclock-stripped-" + std::to_string(getpid());
  ASSERT_EQ(std::system((std::string(CGICLOCK_STRIP) + " -o " + stripped + " " + program).c_str()),
            0);
  std::string page_part;
  std::vector<std::string> report = write_failure_at("3", page_part, stripped);
  ASSERT_EQ(report.size(), 4u);
  EXPECT_EQ(report[2], "  " + report[0].substr(35, 17));
  std::remove(stripped.c_str());
}

TEST(CgiclockProcess, AReaderThatHangsUpEndsTheProcessWith217) {
  SKIP_UNDER_EMULATOR(
      "qemu-user does not emulate ptrace, by which the test sees the program's writes");
  // The reader is gone before the third line: two lines arrive, the rest meets a broken pipe.
  ProcessOptions options;
  options.hang_up_before_write = 3;
  ProcessResult result = run_process({program}, options);
  EXPECT_EQ(result.signal, 0);
  EXPECT_EQ(result.exit_status, 217);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out, "content-type: text/html\r\n\r\n");
}

TEST(CgiclockProcess, AFileSizeLimitFailsTheWriteInsteadOfKillingTheProcess) {
  std::string out = testing::TempDir() + "cgiclock-fsize-" + std::to_string(getpid());
  int status = std::system(
      ("bash -c 'ulimit -f 0; exec \"$0\"' " + program + " > " + out + " 2>&1").c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 217);  // not 128 + SIGXFSZ from the shell
  std::ifstream file(out);
  EXPECT_EQ(file.peek(), std::ifstream::traits_type::eof());  // nothing could be written
  std::remove(out.c_str());
}

TEST(CgiclockProcess, OutputThatCannotBeWrittenEndsWith217) {
  for (auto kind : {ProcessOptions::Stdout::closed, ProcessOptions::Stdout::dev_full}) {
    ProcessOptions options;
    options.stdout_kind = kind;
    ProcessResult result = run_process({program}, options);
    EXPECT_EQ(result.exit_status, 217);
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.err, "");
  }
}

}  // namespace
