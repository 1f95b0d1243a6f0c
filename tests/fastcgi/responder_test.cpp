// The program as a FastCGI responder, started as a process manager starts it (a listening Unix
// socket as its standard input) and spoken to as a web server speaks to it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "expected_page.h"
#include "fastcgi_records.h"
#include "run_process.h"
#include "sanitized.h"

namespace {

enum Type : std::uint8_t {
  begin_request = 1,
  abort_request = 2,
  end_request = 3,
  params = 4,
  stdin_stream = 5,
  stdout_stream = 6,
  get_values = 9,
  get_values_result = 10,
  unknown_type = 11,
};

std::string record(std::uint8_t type, std::uint16_t id, const std::string& content,
                   std::uint8_t version = 1) {
  return fastcgi_record(type, id, content, 0, version);
}

std::string pair(const std::string& name, const std::string& value) {
  return fastcgi_pair(name, value);
}

std::string request(std::uint16_t id, bool keep_connection, std::uint16_t role = 1) {
  const std::string begin = {static_cast<char>(role >> 8),
                             static_cast<char>(role & 0xFF),
                             static_cast<char>(keep_connection ? 1 : 0),
                             0,
                             0,
                             0,
                             0,
                             0};
  return record(begin_request, id, begin) +
         record(params, id, pair("REQUEST_METHOD", "GET") + pair("QUERY_STRING", "a=1")) +
         record(params, id, "") + record(stdin_stream, id, "ignored") +
         record(stdin_stream, id, "");
}

struct Reply {
  std::string output;                                        // the FCGI_STDOUT stream
  std::vector<std::pair<std::uint8_t, std::string>> others;  // other records, type and content
  std::uint32_t status = 0xFFFFFFFF;                         // FCGI_END_REQUEST's, when it came
  std::uint8_t protocol_status = 0xFF;
  bool closed = false;  // the responder closed the connection
};

// A responder process on a socket of its own, ended when the test ends.
class Responder {
 public:
  explicit Responder(const std::string& program, const std::string& mode = "") {
    path_ =
        testing::TempDir() + "fcgi-" + std::to_string(getpid()) + "-" + std::to_string(counter_++);
    unlink(path_.c_str());
    int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path_.c_str(), sizeof address.sun_path - 1);
    EXPECT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(listen(listener, 16), 0);
    int err[2];
    EXPECT_EQ(pipe(err), 0);
    pid_ = fork();
    if (pid_ == 0) {
      reset_signal_state();
      dup2(listener, 0);
      int null = open("/dev/null", O_WRONLY);
      dup2(null, 1);
      dup2(err[1], 2);
      for (int fd = 3; fd < 1024; ++fd) close(fd);
      execl(program.c_str(), program.c_str(), mode.empty() ? nullptr : mode.c_str(), nullptr);
      _exit(127);
    }
    close(listener);
    close(err[1]);
    err_ = err[0];
  }
  ~Responder() {
    if (pid_ > 0 && !ended_) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    close(err_);
    unlink(path_.c_str());
  }

  int connect_client() const {
    int client = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path_.c_str(), sizeof address.sun_path - 1);
    EXPECT_EQ(connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    return client;
  }

  // Records until the end of the request (or of the connection).
  static Reply read_reply(int client) {
    Reply reply;
    std::string buffer;
    for (;;) {
      while (buffer.size() >= 8) {
        const std::size_t length =
            static_cast<std::uint8_t>(buffer[4]) << 8 | static_cast<std::uint8_t>(buffer[5]);
        const std::size_t padding = static_cast<std::uint8_t>(buffer[6]);
        if (buffer.size() < 8 + length + padding) break;
        const auto type = static_cast<std::uint8_t>(buffer[1]);
        const std::string content = buffer.substr(8, length);
        buffer.erase(0, 8 + length + padding);
        if (type == stdout_stream) {
          reply.output += content;
        } else if (type == end_request) {
          reply.status = static_cast<std::uint32_t>(static_cast<std::uint8_t>(content[0])) << 24 |
                         static_cast<std::uint8_t>(content[1]) << 16 |
                         static_cast<std::uint8_t>(content[2]) << 8 |
                         static_cast<std::uint8_t>(content[3]);
          reply.protocol_status = static_cast<std::uint8_t>(content[4]);
          return reply;
        } else {
          reply.others.emplace_back(type, content);
          if (type == get_values_result || type == unknown_type) return reply;
        }
      }
      char chunk[4096];
      ssize_t n = read(client, chunk, sizeof chunk);
      if (n <= 0) {
        reply.closed = true;
        return reply;
      }
      buffer.append(chunk, static_cast<std::size_t>(n));
    }
  }

  static void send(int client, const std::string& bytes) {
    ASSERT_EQ(write(client, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  // The process's own end, and what it wrote on standard error.
  int wait_for_exit(std::string& err) {
    int status = 0;
    waitpid(pid_, &status, 0);
    ended_ = true;
    char chunk[1024];
    for (ssize_t n; (n = read(err_, chunk, sizeof chunk)) > 0;) err.append(chunk, n);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

 private:
  static inline int counter_ = 0;
  std::string path_;
  pid_t pid_ = -1;
  int err_ = -1;
  bool ended_ = false;
};

// The page with any date line of the C locale.
void expect_page(const std::string& output) {
  const std::string date_start = "<br>\r\n", date_end = "\r\n</body>";
  std::size_t start = output.rfind(date_start), end = output.find(date_end);
  ASSERT_NE(start, std::string::npos) << output;
  ASSERT_NE(end, std::string::npos) << output;
  const std::string date =
      output.substr(start + date_start.size(), end - start - date_start.size());
  EXPECT_TRUE(is_c_date_line(date)) << date;
  EXPECT_EQ(output, page_with_date(date));
}

TEST(FastcgiResponder, AnswersEveryRequestWithThePage) {
  Responder responder(CGICLOCK_BINARY);
  int client = responder.connect_client();
  for (std::uint16_t id : {1, 2, 300}) {  // one connection kept for three requests
    SCOPED_TRACE(id);
    Responder::send(client, request(id, true));
    Reply reply = Responder::read_reply(client);
    expect_page(reply.output);
    EXPECT_EQ(reply.status, 0u);
    EXPECT_EQ(reply.protocol_status, 0);
  }
  close(client);
  // Without the keep flag the responder closes the connection after the request.
  client = responder.connect_client();
  Responder::send(client, request(9, false));
  expect_page(Responder::read_reply(client).output);
  EXPECT_TRUE(Responder::read_reply(client).closed);
  close(client);
}

TEST(FastcgiResponder, AnswersManagementRecordsAndRefusesOtherRoles) {
  Responder responder(CGICLOCK_BINARY);
  int client = responder.connect_client();
  Responder::send(client, record(get_values, 0,
                                 pair("FCGI_MAX_CONNS", "") + pair("FCGI_MAX_REQS", "") +
                                     pair("FCGI_MPXS_CONNS", "")));
  Reply values = Responder::read_reply(client);
  ASSERT_EQ(values.others.size(), 1u);
  EXPECT_EQ(values.others[0].second, pair("FCGI_MAX_CONNS", "16") + pair("FCGI_MAX_REQS", "16") +
                                         pair("FCGI_MPXS_CONNS", "0"));
  Responder::send(client, record(42, 0, ""));
  Reply unknown = Responder::read_reply(client);
  ASSERT_EQ(unknown.others.size(), 1u);
  EXPECT_EQ(unknown.others[0].first, unknown_type);
  EXPECT_EQ(unknown.others[0].second[0], 42);
  // An authorizer is no role of this program.
  Responder::send(client, request(5, true, 2));
  Reply role = Responder::read_reply(client);
  EXPECT_EQ(role.protocol_status, 3);
  EXPECT_EQ(role.output, "");
  // Aborted before its body ended: the request ends with nothing written.
  Responder::send(client, record(begin_request, 6, std::string("\0\1\1\0\0\0\0\0", 8)) +
                              record(abort_request, 6, ""));
  Reply aborted = Responder::read_reply(client);
  EXPECT_EQ(aborted.output, "");
  EXPECT_EQ(aborted.status, 0u);
  // The connection still serves.
  Responder::send(client, request(7, true));
  expect_page(Responder::read_reply(client).output);
  close(client);
}

TEST(FastcgiResponder, BadClientsDoNotEndTheProcess) {
  Responder responder(CGICLOCK_BINARY);
  // Another protocol version: the connection is closed.
  int bad = responder.connect_client();
  Responder::send(bad, record(begin_request, 1, std::string(8, '\0'), 2));
  EXPECT_TRUE(Responder::read_reply(bad).closed);
  close(bad);
  // A client that hangs up before its answer, and one that stops half-way through a record.
  int gone = responder.connect_client();
  Responder::send(gone, request(1, false));
  close(gone);
  int half = responder.connect_client();
  Responder::send(half, request(1, false).substr(0, 13));
  close(half);
  // Clients that connect and say nothing, or stop half-way, hold their own connections only.
  int silent = responder.connect_client();
  int stalled = responder.connect_client();
  Responder::send(stalled, request(2, true).substr(0, 20));
  // The next client is served.
  int client = responder.connect_client();
  Responder::send(client, request(3, false));
  Reply reply = Responder::read_reply(client);
  expect_page(reply.output);
  EXPECT_EQ(reply.status, 0u);
  close(client);
  // ...and the stalled one is answered once its request is whole.
  Responder::send(stalled, request(2, true).substr(20));
  expect_page(Responder::read_reply(stalled).output);
  close(stalled);
  close(silent);
}

TEST(FastcgiResponder, AFailureEndsTheRequestAndTheProcessWith217) {
  SKIP_WHEN_SANITIZED("the fault program's deliberate faults are the sanitizers' own findings");
  for (const char* mode : {"null-read", "convert-error", "out-of-memory"}) {
    SCOPED_TRACE(mode);
    Responder responder(FAULT_PROGRAM, mode);
    int client = responder.connect_client();
    Responder::send(client, request(4, true));
    Reply reply = Responder::read_reply(client);
    EXPECT_EQ(reply.status, 217u);
    EXPECT_TRUE(
        reply.output.starts_with("before the failure\r\nAn unhandled exception occurred at $"))
        << reply.output;
    EXPECT_TRUE(reply.output.ends_with("\r\n\r\n")) << reply.output;
    std::string err;
    EXPECT_EQ(responder.wait_for_exit(err), 217);
    EXPECT_EQ(err, "");
    close(client);
  }
}

}  // namespace
