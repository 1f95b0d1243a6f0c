// The line information of the page routine: not read yet on Windows, so reports show addresses
// alone, as for an executable without line information.
#include "platform/platform.h"

namespace os {

bool find_source_line(void (*)(), const void*, SourceLine& result) {
  result = {};
  return false;
}

}  // namespace os
