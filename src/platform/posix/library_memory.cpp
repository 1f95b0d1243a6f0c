#include "platform/posix/library_memory.h"

#include <time.h>

#include <cerrno>
#include <new>

namespace os::posix {

bool time_zone_memory_failed = false;

void on_library_memory_exhaustion() {
  if (std::new_handler handler = std::get_new_handler()) handler();
}

void load_time_zone() {
  // tzset reports nothing; a failed allocation inside it leaves ENOMEM and UTC rules.
  errno = 0;
  tzset();
  time_zone_memory_failed = errno == ENOMEM;
}

}  // namespace os::posix
