#include "write_gate.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

void trace_this_child() {
  // The exec that follows stops the child until the parent lets it go.
  ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
}

namespace {

// Everything the pipe holds now; the writer is stopped, so nothing more is on its way.
void drain(int reader, std::string& received) {
  fcntl(reader, F_SETFL, fcntl(reader, F_GETFL) | O_NONBLOCK);
  char buffer[4096];
  for (ssize_t n; (n = read(reader, buffer, sizeof buffer)) > 0;)
    received.append(buffer, static_cast<std::size_t>(n));
}

}  // namespace

bool hang_up_before_write(pid_t child, int reader, int k, std::string& received) {
  int status = 0;
  bool stopped = waitpid(child, &status, 0) == child && WIFSTOPPED(status);  // at the exec
  if (stopped) ptrace(PTRACE_SETOPTIONS, child, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);
  int writes = 0;
  int pass_signal = 0;
  while (stopped && ptrace(PTRACE_SYSCALL, child, nullptr, pass_signal) == 0) {
    pass_signal = 0;
    if (waitpid(child, &status, 0) != child || !WIFSTOPPED(status)) break;
    if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
      pass_signal = WSTOPSIG(status) == SIGTRAP ? 0 : WSTOPSIG(status);
      continue;
    }
    __ptrace_syscall_info info;
    if (ptrace(PTRACE_GET_SYSCALL_INFO, child, sizeof info, &info) <= 0 ||
        info.op != PTRACE_SYSCALL_INFO_ENTRY)
      continue;
    if (info.entry.nr != SYS_write || info.entry.args[0] != 1 || ++writes < k) continue;
    drain(reader, received);
    close(reader);
    // Detached at the entry of the write, which then meets a pipe with no reader.
    ptrace(PTRACE_DETACH, child, nullptr, nullptr);
    return true;
  }
  drain(reader, received);
  close(reader);
  return false;
}
