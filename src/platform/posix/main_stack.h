#pragma once

namespace os::posix {

// Called at process entry from the entry's own frame: where the main stack begins, so that a
// fault in the guard area below it can be told from other access violations.
void note_main_stack(const void* top);

}  // namespace os::posix
