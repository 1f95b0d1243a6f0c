// Many processes at once, writing into readers that are slow, that hang up early, and into a
// full device. Every exit status and every byte that arrives is accounted for. A reader hangs up
// at a chosen write of its child, never by timing, so a busy machine changes nothing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "emulated.h"
#include "expected_page.h"
#include "run_process.h"
#include "write_gate.h"

namespace {

const std::string program = CGICLOCK_BINARY;

enum class Reader { slow, hangs_up, full };

struct Child {
  Reader reader;
  pid_t pid = -1;
  int fd = -1;         // our end of its standard output, while open
  int hang_up_at = 0;  // a reader that hangs up: before this write (1: before the child starts)
  std::string received;
  int status = 0;
};

// Whether the bytes are the page, or the start of it, line for line.
bool is_page_prefix(const std::string& bytes, bool complete) {
  const std::vector<std::string>& page = expected_page_lines();
  std::size_t start = 0;
  for (std::size_t line = 0; line < page.size(); ++line) {
    std::size_t end = bytes.find("\r\n", start);
    std::string text =
        bytes.substr(start, end == std::string::npos ? std::string::npos : end - start);
    bool whole = end != std::string::npos;
    if (!whole && text.ends_with('\r')) text.pop_back();  // cut between CR and LF
    bool matches = false;
    if (line == date_line_index) {
      matches = !whole || is_c_date_line(text);
    } else {
      matches = whole ? text == page[line] : page[line].starts_with(text);
    }
    if (!matches) return false;
    if (!whole) return !complete;
    start = end + 2;
    if (start == bytes.size()) return !complete || line == page.size() - 1;
  }
  return start == bytes.size();
}

TEST(Stress, EveryProcessAndByteIsAccountedFor) {
  SKIP_UNDER_EMULATOR(
      "qemu-user does not emulate ptrace, by which the test sees the program's writes");
  std::vector<Child> children;
  for (int i = 0; i < 120; ++i) {
    Child child;
    child.reader = static_cast<Reader>(i % 3);
    // Every line is one write: before the first, or before any of the other 17.
    child.hang_up_at = i % 2 == 0 ? 1 : 2 + i % 17;
    int fds[2] = {-1, -1};
    if (child.reader != Reader::full) {
      ASSERT_EQ(pipe(fds), 0);
    }
    if (child.reader == Reader::hangs_up && child.hang_up_at == 1) {
      close(fds[0]);  // gone before the first byte
      fds[0] = -1;
    }
    // A child holds copies of the earlier children's pipe ends until it closes them. Each one
    // is waited for until it has (its exec closes `started`), so that a reader that hangs up is
    // always its pipe's last reader.
    int started[2];
    ASSERT_EQ(pipe2(started, O_CLOEXEC), 0);
    child.pid = fork();
    if (child.pid == 0) {
      reset_signal_state();
      int out = child.reader == Reader::full ? open("/dev/full", O_WRONLY) : fds[1];
      dup2(out, 1);
      int null = open("/dev/null", O_WRONLY);
      dup2(null, 2);
      for (int fd = 3; fd < 1024; ++fd)
        if (fd != started[1]) close(fd);
      if (child.reader == Reader::hangs_up && child.hang_up_at > 1) trace_this_child();
      execl(program.c_str(), program.c_str(), nullptr);
      _exit(127);
    }
    close(started[1]);
    char nothing;
    ASSERT_EQ(read(started[0], &nothing, 1), 0);
    close(started[0]);
    if (child.reader != Reader::full) {
      close(fds[1]);
      child.fd = fds[0];
    }
    children.push_back(child);
  }

  // The readers that hang up part-way, one after another, while the others run.
  for (Child& child : children) {
    if (child.reader != Reader::hangs_up || child.hang_up_at == 1) continue;
    ASSERT_TRUE(hang_up_before_write(child.pid, child.fd, child.hang_up_at, child.received));
    child.fd = -1;
  }

  // Read them all at once; the slow readers take a few bytes at a time.
  for (bool open_left = true; open_left;) {
    open_left = false;
    std::vector<pollfd> fds;
    std::vector<Child*> owners;
    for (Child& child : children) {
      if (child.fd < 0) continue;
      fds.push_back({child.fd, POLLIN, 0});
      owners.push_back(&child);
    }
    if (fds.empty()) break;
    open_left = true;
    ASSERT_GE(poll(fds.data(), fds.size(), -1), 0);
    for (std::size_t i = 0; i < fds.size(); ++i) {
      if (fds[i].revents == 0) continue;
      Child& child = *owners[i];
      char buffer[4096];
      std::size_t want = child.reader == Reader::slow ? 7 : sizeof buffer;
      ssize_t n = read(child.fd, buffer, want);
      if (n > 0) child.received.append(buffer, static_cast<std::size_t>(n));
      if (n <= 0) {
        close(child.fd);
        child.fd = -1;
      }
    }
  }

  int complete = 0, cut_short = 0, full = 0;
  for (Child& child : children) {
    ASSERT_EQ(waitpid(child.pid, &child.status, 0), child.pid);
    ASSERT_TRUE(WIFEXITED(child.status)) << "ended by signal " << WTERMSIG(child.status);
    int status = WEXITSTATUS(child.status);
    switch (child.reader) {
      case Reader::slow:
        EXPECT_EQ(status, 0);
        EXPECT_TRUE(is_page_prefix(child.received, true)) << child.received;
        ++complete;
        break;
      case Reader::hangs_up:
        // The lines before the hang-up, whole, and then nothing.
        EXPECT_EQ(status, 217);
        EXPECT_EQ(std::count(child.received.begin(), child.received.end(), '\n'),
                  child.hang_up_at - 1);
        EXPECT_TRUE(child.received.empty() || child.received.ends_with("\r\n"));
        EXPECT_TRUE(is_page_prefix(child.received, false)) << child.received;
        ++cut_short;
        break;
      case Reader::full:
        EXPECT_EQ(status, 217);
        ++full;
        break;
    }
  }
  std::printf("%d complete pages, %d readers hung up, %d into a full device\n", complete, cut_short,
              full);
}

}  // namespace
