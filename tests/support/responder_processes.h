// Responder processes as a process manager starts them (a listening socket as their standard
// input), spoken to as a web server speaks to them: the tests' one fixture for the program as a
// FastCGI responder.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "faketime.h"
#include "loopback.h"
#include "run_process.h"

struct Reply {
  std::string output;                                        // the FCGI_STDOUT stream
  std::vector<std::pair<std::uint8_t, std::string>> others;  // other records, type and content
  std::uint32_t status = 0xFFFFFFFF;                         // FCGI_END_REQUEST's, when it came
  std::uint8_t protocol_status = 0xFF;
  bool closed = false;  // the responder closed the connection
};

// How a responder process starts: its descriptor limit (0: the test's own) and descriptors
// it holds besides its connections; how many processes share its socket.
struct Start {
  std::string mode = "";
  rlim_t descriptor_limit = 0;
  int other_descriptors = 0;
  int processes = 1;
  bool keep_listener = false;                 // the test keeps the listening socket, to act on it
  std::vector<std::string> environment = {};  // added to the test's own
  std::string group = "";                     // a cgroup folder the processes start in
  bool tcp = false;  // listening on loopback TCP, as `spawn-fcgi -a 127.0.0.1` starts it
};

// ResponderProcesses processes on a socket of their own (a unix one unless asked for TCP), ended
// when the test ends.
class ResponderProcesses {
 public:
  explicit ResponderProcesses(const std::string& program, const Start& start = {}) {
    int listener;
    if (start.tcp) {
      tcp_ = true;
      listener = loopback_listener(tcp_address_, 128);
      EXPECT_GE(listener, 0);
    } else {
      path_ = testing::TempDir() + "fcgi-" + std::to_string(getpid()) + "-" +
              std::to_string(counter_++);
      unlink(path_.c_str());
      listener = socket(AF_UNIX, SOCK_STREAM, 0);
      const sockaddr_un address = unix_address();
      EXPECT_EQ(bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
      EXPECT_EQ(listen(listener, 128), 0);
    }
    int err[2];
    EXPECT_EQ(pipe(err), 0);
    for (int i = 0; i < start.processes; ++i) {
      const pid_t pid = fork();
      if (pid == 0) {
        reset_signal_state();
        dup2(listener, 0);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(err[1], 2);
        for (int fd = 3; fd < 1024; ++fd) close(fd);
        for (int i = 0; i < start.other_descriptors; ++i) open("/dev/null", O_RDONLY);
        if (start.descriptor_limit > 0) {
          const rlimit limit = {start.descriptor_limit, start.descriptor_limit};
          setrlimit(RLIMIT_NOFILE, &limit);
        }
        for (const std::string& variable : start.environment)
          putenv(const_cast<char*>(variable.c_str()));
        if (!start.group.empty()) std::ofstream(start.group + "/cgroup.procs") << "0\n";
        const char* mode = start.mode.empty() ? nullptr : start.mode.c_str();
        execl(program.c_str(), program.c_str(), mode, nullptr);
        _exit(127);
      }
      pids_.push_back(pid);
    }
    if (start.keep_listener)
      listener_ = listener;
    else
      close(listener);
    close(err[1]);
    err_ = err[0];
    environment_ = start.environment;
  }
  ~ResponderProcesses() {
    if (!ended_) {
      for (pid_t pid : pids_) kill(pid, SIGKILL);
      for (pid_t pid : pids_) waitpid(pid, nullptr, 0);
    }
    if (preloads_faketime(environment_))
      for (pid_t pid : pids_) remove_faketime_memory(pid);
    close(err_);
    if (listener_ >= 0) close(listener_);
    if (!tcp_) unlink(path_.c_str());
  }

  pid_t pid() const { return pids_[0]; }
  // The test reaped every process itself.
  void mark_ended() { ended_ = true; }
  const std::vector<pid_t>& pids() const { return pids_; }
  int listener() const { return listener_; }

  int connect_client() const {
    int client;
    if (tcp_) {
      client = socket(AF_INET, SOCK_STREAM, 0);
      EXPECT_EQ(
          connect(client, reinterpret_cast<const sockaddr*>(&tcp_address_), sizeof tcp_address_),
          0);
    } else {
      client = socket(AF_UNIX, SOCK_STREAM, 0);
      const sockaddr_un address = unix_address();
      EXPECT_EQ(connect(client, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    }
    // A responder that never answers fails the test rather than hang it: a read ends after a
    // minute, far past any answer's time, and counts as the connection's end.
    const timeval bound = {60, 0};
    EXPECT_EQ(setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound), 0);
    return client;
  }

  // Records until the end of the request (or of the connection). Reads no byte past them, so
  // that answers to pipelined requests are read one after the other.
  static Reply read_reply(int client) {
    Reply reply;
    for (;;) {
      std::string header, content;
      if (!read_exactly(client, 8, header)) {
        reply.closed = true;
        return reply;
      }
      const std::size_t length =
          static_cast<std::uint8_t>(header[4]) << 8 | static_cast<std::uint8_t>(header[5]);
      const std::size_t padding = static_cast<std::uint8_t>(header[6]);
      if (!read_exactly(client, length + padding, content)) {
        reply.closed = true;
        return reply;
      }
      content.resize(length);
      const auto type = static_cast<std::uint8_t>(header[1]);
      if (type == 6) {  // FCGI_STDOUT
        reply.output += content;
      } else if (type == 3) {  // FCGI_END_REQUEST
        reply.status = static_cast<std::uint32_t>(static_cast<std::uint8_t>(content[0])) << 24 |
                       static_cast<std::uint8_t>(content[1]) << 16 |
                       static_cast<std::uint8_t>(content[2]) << 8 |
                       static_cast<std::uint8_t>(content[3]);
        reply.protocol_status = static_cast<std::uint8_t>(content[4]);
        return reply;
      } else {
        reply.others.emplace_back(type, content);
        // FCGI_GET_VALUES_RESULT, FCGI_UNKNOWN_TYPE: the whole answer
        if (type == 10 || type == 11) return reply;
      }
    }
  }

  static bool read_exactly(int client, std::size_t size, std::string& bytes) {
    bytes.resize(size);
    for (std::size_t got = 0; got < size;) {
      const ssize_t n = read(client, bytes.data() + got, size - got);
      if (n <= 0) return false;
      got += static_cast<std::size_t>(n);
    }
    return true;
  }

  static void send(int client, const std::string& bytes) {
    ASSERT_EQ(::send(client, bytes.data(), bytes.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(bytes.size()));
  }

  // The process's own end, and what it wrote on standard error.
  int wait_for_exit(std::string& err) {
    bool hung = false;
    const int status = wait_for_child(pids_[0], hung);
    ended_ = true;
    if (hung) err += "[killed: it ran past the bound a test's child has]";
    char chunk[1024];
    for (ssize_t n; (n = read(err_, chunk, sizeof chunk)) > 0;) err.append(chunk, n);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

 private:
  sockaddr_un unix_address() const {
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path_.c_str(), sizeof address.sun_path - 1);
    return address;
  }

  static inline int counter_ = 0;
  std::string path_;
  bool tcp_ = false;
  sockaddr_in tcp_address_ = {};
  std::vector<pid_t> pids_;
  std::vector<std::string> environment_;
  int listener_ = -1;
  int err_ = -1;
  bool ended_ = false;
};
