#include "platform/posix/library_memory.h"

#include <time.h>

#include <cerrno>
#include <new>

namespace os::posix {
namespace {

bool time_zone_memory_failed = false;

}  // namespace

void on_library_memory_exhaustion() {
  if (std::new_handler handler = std::get_new_handler()) handler();
}

void load_time_zone() {
  // tzset reports nothing; a failed allocation inside it leaves ENOMEM and UTC rules.
  errno = 0;
  tzset();
  time_zone_memory_failed = errno == ENOMEM;
}

bool time_zone_lacked_memory() { return time_zone_memory_failed; }

}  // namespace os::posix
