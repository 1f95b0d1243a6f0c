#include <fcntl.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "platform/platform.h"
#include "platform/posix/faults.h"
#include "platform/posix/library_memory.h"

namespace os {

void prepare_process() {
  // This frame holds the entry routine's.
  posix::note_main_stack(*static_cast<const void* const*>(__builtin_frame_address(0)));
  // A standard descriptor that is not open is reserved on /dev/null, read-only, so that no file
  // opened later takes its number and writes to it fail as writes to a missing handle must.
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    int reserved = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (reserved >= 0 && reserved != fd) {
      dup2(reserved, fd);
      close(reserved);
    }
  }
  // A reader that went away, or a file-size limit that is reached, makes the write fail (EPIPE,
  // EFBIG) instead of killing the process.
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, nullptr);
  sigaction(SIGXFSZ, &ignore, nullptr);
  posix::load_time_zone();
}

void ExitProcess(std::uint32_t status) { _exit(static_cast<int>(status)); }

}  // namespace os
