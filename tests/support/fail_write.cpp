// Runs a command and makes its k-th write to one file fail with ENOSPC, as a full disk would;
// every other write goes through. It traces every thread of the command and of the processes it
// starts, so it works where no library can be interposed: a static binary, or a Windows program
// under Wine (whose launcher starts the program as a process of its own), writing from any
// thread, through any descriptor, in 32-bit or 64-bit system calls. It ends when the command
// ends; what the command left running is ended with it.
//   fail_write K FILE COMMAND [ARGUMENT...]   exits with the command's status
#include <fcntl.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "syscall_registers.h"

namespace {

constexpr std::uint32_t audit_arch_x86_64 = 0xC000003E;
constexpr std::uint32_t audit_arch_i386 = 0x40000003;
constexpr std::uint32_t audit_arch_aarch64 = 0xC00000B7;

// write, pwrite64, writev, pwritev, pwritev2: the first argument is the descriptor.
bool is_write(std::uint32_t arch, std::uint64_t number) {
  if (arch == audit_arch_x86_64)
    return number == 1 || number == 18 || number == 20 || number == 296 || number == 328;
  if (arch == audit_arch_i386)
    return number == 4 || number == 181 || number == 146 || number == 334 || number == 379;
  if (arch == audit_arch_aarch64)  // the generic table's numbers
    return number == 64 || number == 68 || number == 66 || number == 70 || number == 287;
  return false;
}

std::string descriptor_path(pid_t thread, std::uint64_t fd) {
  char link[64], path[PATH_MAX];
  std::snprintf(link, sizeof link, "/proc/%d/fd/%llu", thread, static_cast<unsigned long long>(fd));
  ssize_t n = readlink(link, path, sizeof path - 1);
  return n > 0 ? std::string(path, static_cast<std::size_t>(n)) : std::string();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: fail_write K FILE COMMAND [ARGUMENT...]\n");
    return 2;
  }
  const long k = std::strtol(argv[1], nullptr, 10);
  char target[PATH_MAX];
  if (realpath(argv[2], target) == nullptr) {
    std::perror(argv[2]);
    return 2;
  }

  pid_t child = fork();
  if (child == 0) {
    ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    raise(SIGSTOP);
    execvp(argv[3], argv + 3);
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ptrace(PTRACE_SETOPTIONS, child, nullptr,
         PTRACE_O_TRACESYSGOOD | PTRACE_O_TRACECLONE | PTRACE_O_TRACEFORK | PTRACE_O_TRACEVFORK |
             PTRACE_O_TRACEEXEC | PTRACE_O_EXITKILL);
  ptrace(PTRACE_SYSCALL, child, nullptr, nullptr);

  long writes = 0;
  std::set<pid_t> failing;  // threads inside the write that is made to fail
  int exit_status = 1;
  for (pid_t thread; (thread = waitpid(-1, &status, __WALL)) > 0;) {
    if (WIFEXITED(status) || WIFSIGNALED(status)) {
      if (thread != child) continue;
      exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      break;
    }
    int pass_signal = 0;
    const int stop = WSTOPSIG(status);
    if (stop == (SIGTRAP | 0x80)) {
      __ptrace_syscall_info info;
      if (ptrace(PTRACE_GET_SYSCALL_INFO, thread, sizeof info, &info) > 0) {
        // A write of nothing is no write of the file's.
        if (info.op == PTRACE_SYSCALL_INFO_ENTRY && is_write(info.arch, info.entry.nr) &&
            info.entry.args[2] > 0 && descriptor_path(thread, info.entry.args[0]) == target &&
            ++writes == k && skip_system_call(thread)) {
          failing.insert(thread);
        } else if (info.op == PTRACE_SYSCALL_INFO_EXIT && failing.erase(thread) > 0) {
          set_system_call_result(thread, -ENOSPC);
        }
      }
    } else if (status >> 16 == 0 && stop != SIGSTOP && stop != SIGTRAP) {
      pass_signal = stop;  // a signal for the program itself
    }
    ptrace(PTRACE_SYSCALL, thread, nullptr, pass_signal);
  }
  return exit_status;
}
