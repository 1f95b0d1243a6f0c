// The program as a FastCGI responder, started as a process manager starts it (a listening Unix
// socket as its standard input) and spoken to as a web server speaks to it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <stop_token>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "emulated.h"
#include "expected_page.h"
#include "faketime.h"
#include "fastcgi_records.h"
#include "fault_modes.h"
#include "loopback.h"
#include "report_shape.h"
#include "responder_processes.h"
#include "run_process.h"
#include "sanitized.h"

namespace {

// The record types the tests send and read.
enum Type : std::uint8_t {
  begin_request = 1,
  abort_request = 2,
  params_type = 4,
  stdin_stream = 5,
  get_values = 9,
  unknown_type = 11,
};

std::string record(std::uint8_t type, std::uint16_t id, const std::string& content,
                   std::uint8_t version = 1) {
  return fastcgi_record(type, id, content, 0, version);
}

std::string pair(const std::string& name, const std::string& value) {
  return fastcgi_pair(name, value);
}

// A GET with a query and a body, as a web server sends one.
std::string request(std::uint16_t id, bool keep_connection, std::uint16_t role = 1) {
  return fastcgi_request(id, keep_connection,
                         pair("REQUEST_METHOD", "GET") + pair("QUERY_STRING", "a=1"), "ignored",
                         role);
}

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
  ResponderProcesses responder(CGICLOCK_BINARY);
  int client = responder.connect_client();
  for (std::uint16_t id : {1, 2, 300}) {  // one connection kept for three requests
    SCOPED_TRACE(id);
    ResponderProcesses::send(client, request(id, true));
    Reply reply = ResponderProcesses::read_reply(client);
    expect_page(reply.output);
    EXPECT_EQ(reply.status, 0u);
    EXPECT_EQ(reply.protocol_status, 0);
  }
  close(client);
  // Without the keep flag the responder closes the connection after the request.
  client = responder.connect_client();
  ResponderProcesses::send(client, request(9, false));
  expect_page(ResponderProcesses::read_reply(client).output);
  EXPECT_TRUE(ResponderProcesses::read_reply(client).closed);
  close(client);
}

TEST(FastcgiResponder, AHeadRequestGetsTheHeaderBlockAlone) {
  ResponderProcesses responder(CGICLOCK_BINARY);
  int client = responder.connect_client();
  const std::string begin = fastcgi_begin(1, true);
  const std::string params =
      pair("QUERY_STRING", "") + pair("REQUEST_METHOD", "HEAD") + pair("HTTP_HOST", "x");
  // The parameters' stream split between two records at every point.
  for (std::size_t cut = 0; cut <= params.size(); ++cut) {
    SCOPED_TRACE(cut);
    ResponderProcesses::send(client, begin + record(params_type, 1, params.substr(0, cut)) +
                                         record(params_type, 1, params.substr(cut)) +
                                         record(params_type, 1, "") + record(stdin_stream, 1, ""));
    Reply reply = ResponderProcesses::read_reply(client);
    EXPECT_EQ(reply.output, "content-type: text/html\r\n\r\n");
    EXPECT_EQ(reply.status, 0u);
  }
  // The next request, a GET, gets the page.
  ResponderProcesses::send(client, request(2, true));
  expect_page(ResponderProcesses::read_reply(client).output);
  close(client);
}

TEST(FastcgiResponder, AnswersManagementRecordsAndRefusesOtherRoles) {
  // As many connections as the descriptor limit leaves room for, one request on each.
  ResponderProcesses responder(CGICLOCK_BINARY, {.descriptor_limit = 64});
  int client = responder.connect_client();
  // A values request of over 256 bytes is as legal as a short one.
  ResponderProcesses::send(
      client, record(get_values, 0,
                     pair("FCGI_MAX_CONNS", "") + pair("FCGI_MAX_REQS", "") +
                         pair(std::string(100, 'x'), std::string(100, 'y')) +
                         pair(std::string(100, 'z'), "") + pair("FCGI_MPXS_CONNS", "")));
  Reply values = ResponderProcesses::read_reply(client);
  ASSERT_EQ(values.others.size(), 1u);
  EXPECT_EQ(values.others[0].second, pair("FCGI_MAX_CONNS", "48") + pair("FCGI_MAX_REQS", "48") +
                                         pair("FCGI_MPXS_CONNS", "0"));
  ResponderProcesses::send(client, record(42, 0, ""));
  Reply unknown = ResponderProcesses::read_reply(client);
  ASSERT_EQ(unknown.others.size(), 1u);
  EXPECT_EQ(unknown.others[0].first, unknown_type);
  EXPECT_EQ(unknown.others[0].second[0], 42);
  // An authorizer is no role of this program.
  ResponderProcesses::send(client, request(5, true, 2));
  Reply role = ResponderProcesses::read_reply(client);
  EXPECT_EQ(role.protocol_status, 3);
  EXPECT_EQ(role.output, "");
  // Aborted before its body ended: the request ends with nothing written.
  ResponderProcesses::send(client, fastcgi_begin(6, true) + record(abort_request, 6, ""));
  Reply aborted = ResponderProcesses::read_reply(client);
  EXPECT_EQ(aborted.output, "");
  EXPECT_EQ(aborted.status, 0u);
  // The connection still serves.
  ResponderProcesses::send(client, request(7, true));
  expect_page(ResponderProcesses::read_reply(client).output);
  // A second beginning of the request under way is ignored: one answer, one end. Another
  // request's beginning is refused under its own number.
  const std::string begin = fastcgi_begin(8, true);
  ResponderProcesses::send(client, begin + begin);
  ResponderProcesses::send(client, fastcgi_begin(9, true));
  Reply refused = ResponderProcesses::read_reply(client);
  EXPECT_EQ(refused.protocol_status, 1);  // FCGI_CANT_MPX_CONN
  ResponderProcesses::send(client, request(8, true).substr(begin.size()));
  Reply once = ResponderProcesses::read_reply(client);
  expect_page(once.output);
  EXPECT_EQ(once.protocol_status, 0);
  ResponderProcesses::send(client, record(get_values, 0, pair("FCGI_MPXS_CONNS", "")));
  Reply next = ResponderProcesses::read_reply(client);
  EXPECT_EQ(next.status, 0xFFFFFFFFu) << "a second end of the request";
  EXPECT_EQ(next.others.size(), 1u);
  close(client);
}

// A client that is accepted and answered: a request sent whole, the page read back.
void expect_served(const ResponderProcesses& responder) {
  int client = responder.connect_client();
  ResponderProcesses::send(client, request(1, false));
  Reply reply = ResponderProcesses::read_reply(client);
  expect_page(reply.output);
  EXPECT_EQ(reply.status, 0u);
  close(client);
}

TEST(FastcgiResponder, BadClientsDoNotEndTheProcess) {
  ResponderProcesses responder(CGICLOCK_BINARY);
  // Another protocol version: the connection is closed.
  int bad = responder.connect_client();
  ResponderProcesses::send(bad, record(begin_request, 1, std::string(8, '\0'), 2));
  EXPECT_TRUE(ResponderProcesses::read_reply(bad).closed);
  close(bad);
  // A client that hangs up before its answer, and one that stops half-way through a record.
  int gone = responder.connect_client();
  ResponderProcesses::send(gone, request(1, false));
  close(gone);
  int half = responder.connect_client();
  ResponderProcesses::send(half, request(1, false).substr(0, 13));
  close(half);
  // Clients that connect and say nothing, or stop half-way, hold their own connections only.
  int silent = responder.connect_client();
  int stalled = responder.connect_client();
  ResponderProcesses::send(stalled, request(2, true).substr(0, 20));
  // The next client is served...
  expect_served(responder);
  // ...and the stalled one is answered once its request is whole.
  ResponderProcesses::send(stalled, request(2, true).substr(20));
  expect_page(ResponderProcesses::read_reply(stalled).output);
  close(stalled);
  close(silent);
}

// The connection was closed by the responder.
bool closed_by_responder(int client) { return ResponderProcesses::read_reply(client).closed; }

// A connection the responder has taken: it answered a values request on it.
int accepted_client(const ResponderProcesses& responder) {
  int client = responder.connect_client();
  ResponderProcesses::send(client, record(get_values, 0, pair("FCGI_MPXS_CONNS", "")));
  EXPECT_EQ(ResponderProcesses::read_reply(client).others.size(), 1u);
  return client;
}

// Asleep in its event wait, and not to be woken but by a client or its own timers: the kernel
// shows it blocked in epoll_wait (which returns at once while anything watched is ready, so
// nothing is), with a bound of a second or more (a retry loop would wait briefly). It looks as
// often as it takes for the process to get there, for a minute at most (far past any machine's
// need): one that never sleeps there fails, saying where it was.
void expect_waiting(pid_t pid) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  for (;;) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/syscall");
    std::string number, args[4];
    file >> number >> args[0] >> args[1] >> args[2] >> args[3];
    if (std::chrono::steady_clock::now() > give_up) {
      ADD_FAILURE() << "the responder never slept in its event wait; last seen in system call "
                    << (number.empty() ? "(none: it ended)" : number);
      return;
    }
    // (AArch64 has epoll_pwait alone.)
    bool in_wait = number == std::to_string(SYS_epoll_pwait);
#ifdef SYS_epoll_wait
    in_wait = in_wait || number == std::to_string(SYS_epoll_wait);
#endif
    if (in_wait) {
      const auto timeout_ms = static_cast<int>(std::stoull(args[3], nullptr, 16));
      EXPECT_TRUE(timeout_ms == -1 || timeout_ms >= 1000)
          << "the responder waits only " << timeout_ms << " ms";
      return;
    }
    usleep(1000);
  }
}

TEST(FastcgiResponder, IdleConnectionsPastTheTableMakeRoomForNewClients) {
  // Room for 24 connections; 40 idle clients come, one at a time.
  ResponderProcesses responder(CGICLOCK_BINARY, {.descriptor_limit = 40});
  std::vector<int> idle;
  for (int i = 0; i < 40; ++i) {
    SCOPED_TRACE(i);
    idle.push_back(accepted_client(responder));
    expect_served(responder);
  }
  // The least recently used made room; the newest still serve.
  EXPECT_TRUE(closed_by_responder(idle.front()));
  ResponderProcesses::send(idle.back(), request(2, true));
  expect_page(ResponderProcesses::read_reply(idle.back()).output);
  for (int client : idle) close(client);
}

TEST(FastcgiResponder, AProcessStoppedPastItsBoundsAnswersWhatCameMeanwhile) {
  SKIP_WHEN_SANITIZED("libfaketime cannot come before the sanitizers' runtime");
  // The twin's clock is libfaketime's, read from a file the test moves on: a stop of any
  // length, without waiting for it.
  const std::string clock = testing::TempDir() + "clock-" + std::to_string(getpid());
  std::ofstream(clock) << "+0\n";
  ResponderProcesses responder(
      CGICLOCK_DYNAMIC_BINARY,
      {.environment = {faketime_preload, "FAKETIME_TIMESTAMP_FILE=" + clock,
                       "FAKETIME_NO_CACHE=1"}});
  // More kept connections than one wait reports events for.
  std::vector<int> kept;
  for (int i = 0; i < 100; ++i) kept.push_back(accepted_client(responder));
  // Stopped, as a debugger or an overloaded host stops it; each sends a request meanwhile, and
  // the process resumes long past the idle bound.
  int status = 0;
  kill(responder.pid(), SIGSTOP);
  ASSERT_EQ(waitpid(responder.pid(), &status, WUNTRACED), responder.pid());
  ASSERT_TRUE(WIFSTOPPED(status));
  for (int client : kept) ResponderProcesses::send(client, request(2, true));
  std::ofstream(clock) << "+200\n";
  kill(responder.pid(), SIGCONT);
  // Every request that came is answered before its connection closes.
  for (std::size_t i = 0; i < kept.size(); ++i) {
    SCOPED_TRACE(i);
    expect_page(ResponderProcesses::read_reply(kept[i]).output);
    close(kept[i]);
  }
  unlink(clock.c_str());
}

// Over TCP on loopback, as `spawn-fcgi -a 127.0.0.1` starts it: a POST whose 12 KB body comes
// in two writes without TCP_NODELAY, as nginx writes one, on a kept connection, twice.
TEST(FastcgiResponder, ServesOverTcpOnLoopback) {
  ResponderProcesses responder(CGICLOCK_BINARY, {.tcp = true});
  const int client = responder.connect_client();
  std::string body;
  for (int i = 0; i < 3; ++i) body += record(stdin_stream, 1, std::string(4096, 'b'));
  const std::string head = fastcgi_begin(1, true) +
                           record(params_type, 1, pair("REQUEST_METHOD", "POST")) +
                           record(params_type, 1, "");
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ResponderProcesses::send(client, head + body.substr(0, 5000));
    ResponderProcesses::send(client, body.substr(5000) + record(stdin_stream, 1, ""));
    const Reply reply = ResponderProcesses::read_reply(client);
    expect_page(reply.output);
    EXPECT_EQ(reply.status, 0u);
  }
  close(client);
  kill(responder.pid(), SIGTERM);
  std::string err;
  EXPECT_EQ(responder.wait_for_exit(err), 0);
}

// A memory group of the test's own with a limit, in the machine's unified hierarchy where it
// gives the memory controller to new groups, else in v1's memory hierarchy; removed, once its
// processes have ended, when the test ends.
class MemoryGroup {
 public:
  explicit MemoryGroup(std::int64_t limit) {
    const std::string prefix = "cgiclock-memory-test.";
    const std::string name = "/" + prefix + std::to_string(getpid());
    std::string controllers, delegated;
    std::getline(std::ifstream("/sys/fs/cgroup/cgroup.controllers"), controllers);
    std::getline(std::ifstream("/sys/fs/cgroup/cgroup.subtree_control"), delegated);
    std::string limit_file;
    if ((" " + delegated + " ").find(" memory ") != std::string::npos) {
      path_ = "/sys/fs/cgroup" + name;
      limit_file = "memory.max";
    } else if (access("/sys/fs/cgroup/memory/memory.limit_in_bytes", F_OK) == 0) {
      path_ = "/sys/fs/cgroup/memory" + name;
      limit_file = "memory.limit_in_bytes";
    } else {
      why_ = "no memory controller for new groups (unified: \"" + controllers + "\")";
      return;
    }
    remove_left_by_cut_runs(std::filesystem::path(path_).parent_path(), prefix);
    if (mkdir(path_.c_str(), 0755) != 0) {
      why_ = "cannot make " + path_ + ": " + std::strerror(errno);
      path_.clear();
      return;
    }
    limit_file_ = path_ + "/" + limit_file;
    if (!set_limit(limit)) why_ = "cannot set " + limit_file_;
  }
  ~MemoryGroup() {
    // A process just reaped may still be leaving the group for a moment.
    for (int i = 0; i < 500 && !path_.empty() && rmdir(path_.c_str()) != 0 && errno == EBUSY; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // False when the group does not take it.
  bool set_limit(std::int64_t limit) {
    std::ofstream(limit_file_) << limit << "\n";
    std::int64_t set = 0;
    std::ifstream(limit_file_) >> set;
    return set == limit;
  }
  // Empty when it was made as asked; else why not.
  const std::string& why_not() const { return why_; }
  const std::string& path() const { return path_; }

 private:
  // Groups of runs that were cut (their test process gone), with the responders they held.
  static void remove_left_by_cut_runs(const std::filesystem::path& parent,
                                      const std::string& prefix) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(parent, error)) {
      const std::string name = entry.path().filename();
      if (name.rfind(prefix, 0) != 0) continue;
      const pid_t owner = std::atoi(name.c_str() + prefix.size());
      if (owner <= 0 || kill(owner, 0) == 0 || errno != ESRCH) continue;
      std::ifstream procs(entry.path() / "cgroup.procs");
      for (pid_t pid; procs >> pid;) kill(pid, SIGKILL);
      for (int i = 0; i < 500 && rmdir(entry.path().c_str()) != 0 && errno == EBUSY; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  std::string path_;
  std::string limit_file_;
  std::string why_;
};

// A client that sends requests one after another, never reading an answer, until its socket
// takes no more: how many it sent whole.
int send_without_reading(int client, int most) {
  const std::string one = request(3, true);
  fcntl(client, F_SETFL, fcntl(client, F_GETFL) | O_NONBLOCK);
  int whole = 0;
  while (whole < most &&
         send(client, one.data(), one.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(one.size()))
    ++whole;
  fcntl(client, F_SETFL, fcntl(client, F_GETFL) & ~O_NONBLOCK);
  return whole;
}

TEST(FastcgiResponder, UnderAMemoryLimitAShortMemoryIsAFullTableNeverAKill) {
  // Far more clients than the limit has room for, each holding its connection, and a few that
  // send requests and never read: taken all, their sockets' kernel memory would pass the limit,
  // and the kernel would kill. Responders sharing the group, and a limit lowered once they run,
  // are judged as the table grows.
  SKIP_WHEN_SANITIZED("the sanitizers' runtime alone takes more than the limit");
  SKIP_UNDER_EMULATOR(
      "the emulator's own memory, far more than the program's, counts in the group");
  struct Case {
    const char* name;
    int processes;
    std::int64_t limit;          // at start
    std::int64_t lowered_limit;  // once they run, when not 0
  };
  const int clients = 2000, greedy = 8;
  rlimit own = {};
  getrlimit(RLIMIT_NOFILE, &own);
  if (own.rlim_max < clients + greedy + 100u)
    GTEST_SKIP() << "the test may not hold " << clients << " sockets";
  if (own.rlim_cur < clients + greedy + 100u) {
    own.rlim_cur = clients + greedy + 100;
    setrlimit(RLIMIT_NOFILE, &own);
  }
  for (const Case& c :
       {Case{"one responder", 1, 3 << 20, 0}, Case{"four responders in one group", 4, 8 << 20, 0},
        Case{"a limit lowered", 1, 64 << 20, 3 << 20}}) {
    SCOPED_TRACE(c.name);
    MemoryGroup group(c.limit);
    if (!group.why_not().empty()) {
      GTEST_SKIP() << group.why_not();
    }
    ResponderProcesses responder(
        CGICLOCK_BINARY,
        {.descriptor_limit = 4096, .processes = c.processes, .group = group.path()});
    // Each serves before the limit is lowered: it has started and judged its room.
    for (int i = 0; i < c.processes; ++i) expect_served(responder);
    if (c.lowered_limit != 0) {
      ASSERT_TRUE(group.set_limit(c.lowered_limit));
    }
    std::vector<std::pair<int, int>> pipelined;  // a client, and the requests it sent whole
    for (int i = 0; i < greedy; ++i) {
      const int client = responder.connect_client();
      pipelined.emplace_back(client, send_without_reading(client, 200));
    }
    std::vector<int> crowd;
    for (int i = 0; i < clients; ++i) crowd.push_back(responder.connect_client());
    // Then each sends its request: the connections the full table made room with are closed,
    // the others answered; none is cut short.
    const std::string whole = request(1, false);
    for (int client : crowd) ::send(client, whole.data(), whole.size(), MSG_NOSIGNAL);
    // Every request a never-reading client sent is answered, in order, unless its connection
    // was closed before any answer.
    for (auto [client, sent] : pipelined) {
      int answered = 0;
      for (Reply reply; answered < sent; ++answered) {
        reply = ResponderProcesses::read_reply(client);
        if (reply.closed) break;
        ASSERT_EQ(reply.status, 0u);
      }
      EXPECT_TRUE(answered == 0 || answered == sent) << answered << " of " << sent;
      close(client);
    }
    int served = 0;
    for (int client : crowd) {
      const Reply reply = ResponderProcesses::read_reply(client);
      if (reply.status == 0) {
        expect_page(reply.output);
        ++served;
      } else {
        EXPECT_TRUE(reply.closed && reply.output.empty() && reply.others.empty());
      }
      close(client);
    }
    EXPECT_GT(served, 0);
    EXPECT_LT(served, clients);
    // They live on, and end as a stop ends them.
    expect_served(responder);
    for (pid_t pid : responder.pids()) kill(pid, SIGTERM);
    for (pid_t pid : responder.pids()) {
      int status = 0;
      ASSERT_EQ(waitpid(pid, &status, 0), pid);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
          << status << ": 9 is the kernel's kill";
    }
    responder.mark_ended();
  }
}

TEST(FastcgiResponder, ACrowdOfHalfSentRequestsCannotLockEveryoneOut) {
  // Room for 24 connections, each of them holding a request whose rest never comes.
  ResponderProcesses responder(CGICLOCK_BINARY, {.descriptor_limit = 40});
  const std::string whole = request(5, true);
  const std::size_t begin_only = 16;
  std::vector<int> crowd;
  for (int i = 0; i < 24; ++i) {
    crowd.push_back(accepted_client(responder));
    ResponderProcesses::send(crowd.back(), whole.substr(0, begin_only));
  }
  // A new client is served: the connection that waited longest for the rest of its request
  // made room.
  expect_served(responder);
  EXPECT_TRUE(closed_by_responder(crowd[0]));
  // The others keep their requests, answered once they are whole.
  ResponderProcesses::send(crowd[1], whole.substr(begin_only));
  expect_page(ResponderProcesses::read_reply(crowd[1]).output);
  for (int client : crowd) close(client);
}

TEST(FastcgiResponder, HalfSentRequestsHoldOnlyTheirOwnConnections) {
  ResponderProcesses responder(CGICLOCK_BINARY);
  // A parameter with four-byte lengths among the others.
  const std::string whole = fastcgi_request(5, true,
                                            pair("REQUEST_METHOD", "GET") +
                                                pair(std::string(130, 'n'), std::string(200, 'v')) +
                                                pair("QUERY_STRING", "a=1"),
                                            "ignored");
  // Cut at every point: in each header, the beginning's content, the parameters, the body.
  std::vector<int> halves;
  for (std::size_t cut = 1; cut < whole.size(); ++cut) {
    halves.push_back(responder.connect_client());
    ResponderProcesses::send(halves.back(), whole.substr(0, cut));
  }
  for (int i = 0; i < 3; ++i) expect_served(responder);
  for (std::size_t cut = 1; cut < whole.size(); ++cut) {
    SCOPED_TRACE(cut);
    const int half = halves[cut - 1];
    ResponderProcesses::send(half, whole.substr(cut));
    expect_page(ResponderProcesses::read_reply(half).output);
    close(half);
  }
}

TEST(FastcgiResponder, AClientThatNeverReadsHoldsOnlyItself) {
  ResponderProcesses responder(CGICLOCK_BINARY);
  int greedy = accepted_client(responder);
  // Requests pipelined until the connection takes no more, their answers never read.
  const std::string one = request(3, true);
  std::string rest;  // of a request the connection took only part of
  int whole = 0;
  fcntl(greedy, F_SETFL, fcntl(greedy, F_GETFL) | O_NONBLOCK);
  while (whole < 100000) {
    const ssize_t n = send(greedy, one.data(), one.size(), 0);
    if (n < 0) break;
    if (static_cast<std::size_t>(n) < one.size()) {
      rest = one.substr(static_cast<std::size_t>(n));
      break;
    }
    ++whole;
  }
  ASSERT_GT(whole, 100) << "the connection took too few requests to fill";
  // Everybody else is served meanwhile.
  for (int i = 0; i < 3; ++i) expect_served(responder);
  // Every request sent whole has its answer, whole and in order.
  fcntl(greedy, F_SETFL, fcntl(greedy, F_GETFL) & ~O_NONBLOCK);
  for (int i = 0; i < whole; ++i) {
    Reply reply = ResponderProcesses::read_reply(greedy);
    ASSERT_EQ(reply.status, 0u) << i;
    expect_page(reply.output);
  }
  if (!rest.empty()) {
    ResponderProcesses::send(greedy, rest);
    expect_page(ResponderProcesses::read_reply(greedy).output);
  }
  close(greedy);
}

TEST(FastcgiResponder, OutOfDescriptorsItWaitsAndServesAgain) {
  SKIP_UNDER_EMULATOR("the kernel shows the emulator's system calls, not the program's event wait");
  // 14 descriptors for connections, fewer than the table's 16: accepting runs out of them.
  const Start start = {.descriptor_limit = 32, .other_descriptors = 14};
  {
    // Idle connections make room for a new one.
    ResponderProcesses responder(CGICLOCK_BINARY, start);
    std::vector<int> idle;
    for (int i = 0; i < 20; ++i) idle.push_back(responder.connect_client());
    expect_served(responder);
    expect_waiting(responder.pid());
    for (int client : idle) close(client);
  }
  {
    // With every connection in the middle of a request, it stops accepting, without spinning,
    // until one closes.
    ResponderProcesses responder(CGICLOCK_BINARY, start);
    const std::string whole = request(6, false);
    std::vector<int> busy;
    for (int i = 0; i < 20; ++i) {
      busy.push_back(responder.connect_client());
      ResponderProcesses::send(busy.back(), whole.substr(0, 20));
    }
    expect_waiting(responder.pid());
    // Each answered in turn: the first ones at once, the others once earlier ones closed.
    for (int client : busy) {
      ResponderProcesses::send(client, whole.substr(20));
      expect_page(ResponderProcesses::read_reply(client).output);
      close(client);
    }
    expect_served(responder);
  }
}

// A request under way when the responder stops is finished first: its rest sent, its answer
// read, its connection closed; then the process ends with `status`, nothing on standard error.
void expect_finished_before_exit(ResponderProcesses& responder, int client, const std::string& rest,
                                 int status) {
  ResponderProcesses::send(client, rest);
  expect_page(ResponderProcesses::read_reply(client).output);
  EXPECT_TRUE(closed_by_responder(client));
  std::string err;
  EXPECT_EQ(responder.wait_for_exit(err), status);
  EXPECT_EQ(err, "");
}

// Every signal a supervisor may stop it with, QUIT as nginx and php-fpm take it.
TEST(FastcgiResponder, AStopSignalAnswersWhatWasReceivedAndEndsWith0) {
  for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) {
    SCOPED_TRACE(strsignal(signal));
    ResponderProcesses responder(CGICLOCK_BINARY);
    // Connected, and nothing sent yet: taken before the next client, which is answered.
    int fresh = responder.connect_client();
    int streaming = accepted_client(responder);
    int idle = accepted_client(responder);
    int half = accepted_client(responder);
    std::string requests;
    for (int i = 0; i < 50; ++i) requests += request(static_cast<std::uint16_t>(10 + i), true);
    ResponderProcesses::send(streaming, requests);
    ResponderProcesses::send(half, request(7, true).substr(0, 30));
    kill(responder.pid(), signal);
    for (int i = 0; i < 50; ++i) {
      Reply reply = ResponderProcesses::read_reply(streaming);
      ASSERT_EQ(reply.status, 0u) << i;
      expect_page(reply.output);
    }
    EXPECT_TRUE(closed_by_responder(streaming));
    EXPECT_TRUE(closed_by_responder(idle));
    // A web server connects, then writes: the request on its way is answered.
    ResponderProcesses::send(fresh, request(8, false));
    expect_page(ResponderProcesses::read_reply(fresh).output);
    expect_finished_before_exit(responder, half, request(7, true).substr(30), 0);
    for (int client : {fresh, streaming, idle, half}) close(client);
  }
}

TEST(FastcgiResponder, AStopHoldsOnlyForItsGraceAgainstClientsThatNeverFinish) {
  ResponderProcesses responder(CGICLOCK_BINARY);
  int half = accepted_client(responder);
  ResponderProcesses::send(half, request(7, true).substr(0, 30));  // its rest never comes
  // A client that keeps two requests ahead of the answers it reads, before the stop and after.
  int pipelining = accepted_client(responder);
  std::atomic<int> answered = 0;
  std::thread client([pipelining, &answered] {
    const std::string one = request(3, true);
    if (::send(pipelining, (one + one).data(), 2 * one.size(), MSG_NOSIGNAL) < 0) return;
    for (;;) {
      if (ResponderProcesses::read_reply(pipelining).closed) return;
      ++answered;
      if (::send(pipelining, one.data(), one.size(), MSG_NOSIGNAL) < 0) return;
    }
  });
  // A minute at most for 20 answers, far past any machine's need.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (answered < 20 && std::chrono::steady_clock::now() < give_up) sched_yield();
  EXPECT_GE(answered, 20) << "the pipelining client got only " << answered << " answers";
  kill(responder.pid(), SIGTERM);
  std::string err;
  EXPECT_EQ(responder.wait_for_exit(err), 0);
  EXPECT_EQ(err, "");
  client.join();
  EXPECT_TRUE(closed_by_responder(half));
  for (int c : {half, pipelining}) close(c);
}

TEST(FastcgiResponder, AListenerThatFailsEndsTheProcessAfterWhatWasReceived) {
  ResponderProcesses responder(CGICLOCK_BINARY, {.keep_listener = true});
  int half = accepted_client(responder);
  ResponderProcesses::send(half, request(3, true).substr(0, 30));
  // A listener shut down takes no connection any more: accepting fails for good.
  ASSERT_EQ(shutdown(responder.listener(), SHUT_RDWR), 0);
  expect_finished_before_exit(responder, half, request(3, true).substr(30), 217);
  close(half);
}

// The connections a responder process holds: its sockets but the listener.
int connections_of(pid_t pid) {
  int sockets = 0;
  const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    std::error_code error;
    const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
    if (target.rfind("socket:", 0) == 0) ++sockets;
  }
  return sockets - 1;
}

TEST(FastcgiResponder, ProcessesSharingASocketServeTheirOpenConnections) {
  ResponderProcesses responder(CGICLOCK_BINARY, {.processes = 2});
  const int first = responder.connect_client();
  ResponderProcesses::send(first, request(4, true));
  expect_page(ResponderProcesses::read_reply(first).output);
  // The process that took it is stopped: the next clients can only be the other's.
  const pid_t taker =
      connections_of(responder.pids()[0]) == 1 ? responder.pids()[0] : responder.pids()[1];
  const pid_t other = taker == responder.pids()[0] ? responder.pids()[1] : responder.pids()[0];
  ASSERT_EQ(connections_of(taker), 1);
  ASSERT_EQ(connections_of(other), 0);
  kill(taker, SIGSTOP);
  int status = 0;
  ASSERT_EQ(waitpid(taker, &status, WUNTRACED), taker);
  ASSERT_TRUE(WIFSTOPPED(status));
  std::vector<int> clients = {first};
  for (int i = 0; i < 8; ++i) {
    clients.push_back(responder.connect_client());
    ResponderProcesses::send(clients.back(), request(4, true));
    expect_page(ResponderProcesses::read_reply(clients.back()).output);
  }
  EXPECT_EQ(connections_of(other), 8);
  kill(taker, SIGCONT);
  // Each serves the connections it holds, round after round.
  for (int round = 0; round < 5; ++round) {
    for (int client : clients) ResponderProcesses::send(client, request(4, true));
    for (int client : clients) {
      Reply reply = ResponderProcesses::read_reply(client);
      ASSERT_EQ(reply.status, 0u);
      expect_page(reply.output);
    }
  }
  EXPECT_EQ(connections_of(taker), 1);
  EXPECT_EQ(connections_of(other), 8);
  for (int client : clients) close(client);
}

// The listener is shared: systemd clears its O_NONBLOCK whenever it starts a command with the
// socket as its input, and any other process may. Two responders serve kept connections while
// the test, holding the same open socket, clears the flag again and again; once new clients
// stop coming, a responder that had taken the last of them and gone back to a blocking accept
// would never answer its kept connections' next requests.
TEST(FastcgiResponder, AListenerMadeBlockingByAnotherProcessHoldsNoResponder) {
  SKIP_UNDER_EMULATOR("the kernel shows the emulator's system calls, not the program's event wait");
  ResponderProcesses responder(CGICLOCK_BINARY, {.processes = 2, .keep_listener = true});
  const int listener = responder.listener();
  const int flags = fcntl(listener, F_GETFL);
  ASSERT_GE(flags, 0);
  // Stopped and joined however the test ends.
  std::jthread clearing([&](std::stop_token stop) {
    while (!stop.stop_requested()) fcntl(listener, F_SETFL, flags & ~O_NONBLOCK);
  });
  std::vector<int> clients;
  for (int i = 0; i < 32; ++i) {
    SCOPED_TRACE(i);
    clients.push_back(responder.connect_client());
    for (int client : clients) ResponderProcesses::send(client, request(5, true));
    for (int client : clients) {
      Reply reply = ResponderProcesses::read_reply(client);
      ASSERT_EQ(reply.status, 0u);
      expect_page(reply.output);
    }
  }
  clearing.request_stop();
  clearing.join();
  ASSERT_EQ(fcntl(listener, F_SETFL, flags & ~O_NONBLOCK), 0);
  for (int round = 0; round < 3; ++round) {
    for (int client : clients) ResponderProcesses::send(client, request(6, true));
    for (int client : clients) {
      Reply reply = ResponderProcesses::read_reply(client);
      ASSERT_EQ(reply.status, 0u) << "round " << round;
      expect_page(reply.output);
    }
  }
  // And each asleep in its event wait, neither held in an accept.
  for (pid_t pid : responder.pids()) expect_waiting(pid);
  for (int client : clients) close(client);
}

// The date line of the page the responder answers on CLIENT.
std::string date_line_of(int client) {
  ResponderProcesses::send(client, request(9, true));
  const std::string output = ResponderProcesses::read_reply(client).output;
  const std::string date_start = "<br>\r\n", date_end = "\r\n</body>";
  const std::size_t start = output.rfind(date_start), end = output.find(date_end);
  if (start == std::string::npos || end == std::string::npos) return "(no page: " + output + ")";
  return output.substr(start + date_start.size(), end - start - date_start.size());
}

// Local time under the rules of ZONE_FILE, as the C locale's date line shows it.
std::string local_time_in(const std::string& zone_file) {
  const char* kept = getenv("TZ");
  const std::string old = kept != nullptr ? kept : "";
  setenv("TZ", (":" + zone_file).c_str(), 1);
  tzset();
  const std::time_t now = std::time(nullptr);
  std::tm local = {};
  localtime_r(&now, &local);
  char line[32];
  std::strftime(line, sizeof line, "%m/%d/%y %H:%M:%S", &local);
  if (kept != nullptr)
    setenv("TZ", old.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
  return line;
}

// Asks until the date line is local time under ZONE_FILE's rules: the responder looks at its
// zone once a second, so within a second or two; a minute, far past that, fails the test.
void expect_zone(int client, const std::string& zone_file) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  std::string line, before, after;
  do {
    before = local_time_in(zone_file);
    line = date_line_of(client);
    after = local_time_in(zone_file);
    if (line == before || line == after) return;
    usleep(50000);
  } while (std::chrono::steady_clock::now() < give_up);
  ADD_FAILURE() << "the date line " << line << " is not local time under " << zone_file << " ("
                << after << ")";
}

void copy_file(const std::string& from, const std::string& to) {
  std::ifstream in(from, std::ios::binary);
  std::ofstream out(to, std::ios::binary | std::ios::trunc);
  out << in.rdbuf();
}

const std::string utc_zone = "/usr/share/zoneinfo/Etc/UTC";
const std::string tokyo_zone = "/usr/share/zoneinfo/Asia/Tokyo";

// The file TZ names is replaced (as a tzdata upgrade does, by renaming a new one over it), and
// then rewritten in place: each time the date line follows.
TEST(FastcgiResponder, TheDateLineFollowsTheZoneFileTZNames) {
  const std::string zone = testing::TempDir() + "zone-" + std::to_string(getpid());
  copy_file(utc_zone, zone);
  ResponderProcesses responder(CGICLOCK_BINARY, {.environment = {"TZ=" + zone}});
  int client = responder.connect_client();
  expect_zone(client, utc_zone);
  copy_file(tokyo_zone, zone + ".new");
  ASSERT_EQ(rename((zone + ".new").c_str(), zone.c_str()), 0);
  expect_zone(client, tokyo_zone);
  copy_file(utc_zone, zone);
  expect_zone(client, utc_zone);
  close(client);
  unlink(zone.c_str());
}

// Without TZ, the system's zone: /etc/localtime pointed at another zone (here, in a mount
// namespace of the test's own, a file mounted over it) is followed too.
TEST(FastcgiResponder, TheDateLineFollowsTheSystemsZone) {
  if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    GTEST_SKIP() << "no mount namespace of its own here (root only)";
  ASSERT_EQ(mount(utc_zone.c_str(), "/etc/localtime", nullptr, MS_BIND, nullptr), 0);
  const char* kept = getenv("TZ");
  const std::string old = kept != nullptr ? kept : "";
  unsetenv("TZ");
  {
    ResponderProcesses responder(CGICLOCK_BINARY);
    int client = responder.connect_client();
    expect_zone(client, utc_zone);
    ASSERT_EQ(mount(tokyo_zone.c_str(), "/etc/localtime", nullptr, MS_BIND, nullptr), 0);
    expect_zone(client, tokyo_zone);
    close(client);
  }
  if (kept != nullptr) setenv("TZ", old.c_str(), 1);
  umount("/etc/localtime");
  umount("/etc/localtime");
}

TEST(FastcgiResponder, AFailureEndsTheRequestAndTheProcessWith217) {
  SKIP_WHEN_SANITIZED("the fault program's deliberate faults are the sanitizers' own findings");
  for (const FaultMode& c : fault_modes) {
    SCOPED_TRACE(c.mode);
    ResponderProcesses responder(FAULT_PROGRAM, {.mode = c.mode});
    int client = responder.connect_client();
    ResponderProcesses::send(client, request(4, true));
    Reply reply = ResponderProcesses::read_reply(client);
    EXPECT_EQ(reply.status, 217u);
    const std::vector<std::string> lines = crlf_lines(reply.output);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "before the failure");
    expect_report(lines, 1, c.class_and_message);
    std::string err;
    EXPECT_EQ(responder.wait_for_exit(err), 217);
    EXPECT_EQ(err, "");
    close(client);
  }
}

}  // namespace
