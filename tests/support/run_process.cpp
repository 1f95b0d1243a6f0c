/*
 * Runs a child program with pipes on its standard streams and gathers its output, its end and the
 * input it left unread. The parent prepares the environment and arguments, forks, writes the
 * input, drains both output pipes together, and only then reaps the child. Draining comes first
 * because a child blocked on a full pipe would never exit. Reading and reaping share the `hung`
 * flag, so a child that passes the bound is killed once.
 */
#include "run_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>

#include "faketime.h"
#include "write_gate.h"

namespace {

std::int64_t now_ms() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return std::int64_t{now.tv_sec} * 1000 + now.tv_nsec / 1000000;
}

// Reads both pipes to their ends; past the bound the child is killed, which ends them.
void read_all(pid_t child, int out_fd, int err_fd, std::string& out, std::string& err, bool& hung) {
  pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  std::string* sinks[2] = {&out, &err};
  int open_count = 0;
  // A descriptor of -1 is not counted here, and `poll` ignores it, so a stream closed beforehand
  // needs no case of its own.
  for (auto& fd : fds) open_count += fd.fd >= 0;
  const std::int64_t end = now_ms() + child_bound_seconds * 1000;
  while (open_count > 0) {
    const std::int64_t left = end - now_ms();
    if (left <= 0 && !hung) {
      hung = true;
      kill(child, SIGKILL);
    }
    // A timeout leaves both `revents` at 0, and the next round does the kill. After that the wait
    // is unbounded, since the pipes' end is what finishes the loop.
    const int ready = poll(fds, 2, hung ? -1 : static_cast<int>(left));
    if (ready < 0) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) sinks[i]->append(buffer, static_cast<std::size_t>(n));
      if (n <= 0) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
}

}  // namespace

int wait_for_child(pid_t child, bool& hung) {
  // The bound starts afresh here: a child can close its outputs, ending the reading, and still run
  // on.
  const std::int64_t end = now_ms() + child_bound_seconds * 1000;
  int status = 0;
  while (waitpid(child, &status, WNOHANG) == 0) {
    if (now_ms() >= end && !hung) {
      hung = true;
      kill(child, SIGKILL);
    }
    usleep(1000);
  }
  return status;
}

void reset_signal_state() {
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  for (int signal_number = 1; signal_number < NSIG; ++signal_number) signal(signal_number, SIG_DFL);
}

ProcessResult run_process(const std::vector<std::string>& argv, const ProcessOptions& options) {
  int out_pipe[2], err_pipe[2], in_pipe[2];
  if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0 || pipe(in_pipe) != 0) std::abort();

  std::vector<std::string> environment = {"PATH=/usr/bin:/bin", "TZ=UTC"};
  // A sanitized build's children keep the sanitizers' settings.
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS"})
    if (const char* value = std::getenv(name))
      environment.push_back(std::string(name) + "=" + value);
  // The options' settings replace the base ones of the same name.
  for (const std::string& entry : options.environment) {
    // The name keeps its '=', so "TZ=" replaces "TZ=UTC" but would not match "TZDIR=/x". An entry
    // must contain '=': without it the name is empty and every entry gathered so far is erased.
    const std::string name = entry.substr(0, entry.find('=') + 1);
    std::erase_if(environment, [&](const std::string& base) { return base.starts_with(name); });
    environment.push_back(entry);
  }
  // These pointers lead into the strings of `environment`, so nothing may be added to it from here
  // on.
  std::vector<char*> env;
  for (auto& entry : environment) env.push_back(entry.data());
  env.push_back(nullptr);
  std::vector<char*> args;
  for (auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);

  pid_t child = fork();
  if (child == 0) {
    reset_signal_state();
    if (options.hang_up_before_write > 0) trace_this_child();
    if (options.in_child != nullptr) options.in_child();
    dup2(in_pipe[0], 0);
    dup2(err_pipe[1], 2);
    switch (options.stdout_kind) {
      case ProcessOptions::Stdout::pipe:
        dup2(out_pipe[1], 1);
        break;
      case ProcessOptions::Stdout::closed:
        close(1);
        break;
      case ProcessOptions::Stdout::dev_full:
        dup2(open("/dev/full", O_WRONLY), 1);
        break;
    }
    // A child still holding `in_pipe[1]` would keep its own standard input from ever reaching its
    // end.
    for (int fd : {out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1], in_pipe[0], in_pipe[1]})
      close(fd);
    execvpe(args[0], args.data(), env.data());
    _exit(127);
  }
  // With these write ends left open in the parent, `read_all` would never see the pipes end.
  close(out_pipe[1]);
  close(err_pipe[1]);
  // All input goes in before any output is read, hence the limit of one pipe buffer.
  if (!options.input.empty() && write(in_pipe[1], options.input.data(), options.input.size()) !=
                                    static_cast<ssize_t>(options.input.size()))
    std::abort();
  if (!options.input_left_open) close(in_pipe[1]);
  ProcessResult result;
  int reader = out_pipe[0];
  if (options.hang_up_before_write > 0) {
    if (!hang_up_before_write(child, reader, options.hang_up_before_write, result.out))
      result.err += "[the child made fewer writes than the reader waited for]";
    // `hang_up_before_write` has already closed this descriptor.
    reader = -1;
  }
  read_all(child, reader, err_pipe[0], result.out, result.err, result.hung);
  const int status = wait_for_child(child, result.hung);
  if (preloads_faketime(options.environment)) remove_faketime_memory(child);
  if (result.hung) result.err += "[killed: it ran past the bound a test's child has]";
  if (WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  if (options.input_left_open) close(in_pipe[1]);
  // The parent's copy of the read end kept the unread bytes alive after the child's end.
  // Non-blocking reads stop at an empty pipe even if some process still holds its write end.
  fcntl(in_pipe[0], F_SETFL, O_NONBLOCK);
  char left[4096];
  for (ssize_t n; (n = read(in_pipe[0], left, sizeof left)) > 0;)
    result.input_left.append(left, static_cast<std::size_t>(n));
  close(in_pipe[0]);
  return result;
}
