// The program as a whole process, as a web server runs it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run_process.h"

namespace {

const std::string program = CGICLOCK_BINARY;

// The C library's clock, started at a fixed local time (UTC) by libfaketime.
std::vector<std::string> at_time(const std::string& local_time) {
  return {"LD_PRELOAD=/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1",
          "FAKETIME=@" + local_time};
}

const char* const page_lines[] = {
    "content-type: text/html",
    "",
    "<html>",
    "<head>",
    "<meta content=\"text/html; charset=utf-8\" http-equiv=\"Content-Type\">",
    "<meta http-equiv=\"refresh\" content=\"5\">",
    "<title>HTML CGI Demo2</title>",
    "</head>",
    "<body>",
    "**********************************************************************************",
    " <h1>Welcome to OpenSSL & Velnor4 CGI scripts</h1>",
    "**********************************************************************************",
    "<br>",
    "Hello, CGI Velnor world!",
    "<br>",
    nullptr,  // the date line
    "</body>",
    "</html>",
};

std::string page_with_date(const std::string& date_line) {
  std::string page;
  for (const char* line : page_lines) page += std::string(line ? line : date_line) + "\r\n";
  return page;
}

TEST(CgiclockProcess, WritesThePageAtAFixedTime) {
  ProcessResult result = run_process({program}, {at_time("2024-02-29 12:34:56")});
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out, page_with_date("02/29/24 12:34:56"));
  EXPECT_EQ(result.out.size(), 479u + 17u);
}

TEST(CgiclockProcess, AtMidnightTheDateLineIsTheDateAlone) {
  ProcessResult result = run_process({program}, {at_time("2024-02-29 00:00:00")});
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.out, page_with_date("02/29/24"));
}

TEST(CgiclockProcess, RequestDataChangesNothing) {
  ProcessResult plain = run_process({program}, {at_time("2024-02-29 12:34:56")});
  ProcessOptions request = {at_time("2024-02-29 12:34:56")};
  for (const char* variable : {"REQUEST_METHOD=POST", "QUERY_STRING=a=1&b=%00", "CONTENT_LENGTH=5",
                               "HTTP_ACCEPT_LANGUAGE=ja"})
    request.environment.push_back(variable);
  ProcessResult with_request = run_process({program, "--help", "x=1"}, request);
  EXPECT_EQ(with_request.out, plain.out);
  EXPECT_EQ(with_request.exit_status, 0);
}

// The k-th line write fails: lines 1 to k-1 have gone out, then the report, and status 217.
TEST(CgiclockProcess, AFailedLineWriteEndsThePageWithTheReport) {
  for (int k = 1; k <= 18; ++k) {
    SCOPED_TRACE(k);
    ProcessResult result =
        run_process({"strace", "-qq", "-o", "/dev/null", "-e", "trace=write", "-e",
                     "inject=write:error=EIO:when=" + std::to_string(k), program},
                    {at_time("2024-02-29 12:34:56")});
    EXPECT_EQ(result.exit_status, 217);
    EXPECT_EQ(result.err, "");
    std::string page = page_with_date("02/29/24 12:34:56");
    std::size_t line_start = 0;
    for (int line = 1; line < k; ++line) line_start = page.find("\r\n", line_start) + 2;
    std::string expected_lines = page.substr(0, line_start);
    ASSERT_EQ(result.out.substr(0, expected_lines.size()), expected_lines);
    std::string report = result.out.substr(expected_lines.size());
    EXPECT_TRUE(report.starts_with("An unhandled exception occurred at $")) << report;
    EXPECT_NE(report.find(" :\r\nEInOutError : Disk Full\r\n  $"), std::string::npos) << report;
    EXPECT_TRUE(report.ends_with("\r\n\r\n")) << report;
  }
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
