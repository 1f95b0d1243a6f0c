// A reader that hangs up at a chosen write of a child, by construction rather than by timing:
// the child runs traced, and just before its k-th write to standard output the reader takes
// what has arrived, closes, and lets the child go on untraced into the broken pipe.
#pragma once

#include <sys/types.h>

#include <string>

// In the child, between fork and exec.
void trace_this_child();

// In the parent. `reader` is its end of the child's standard output; it is closed on return.
// False when the child ended, or could not be traced, before making that many writes.
bool hang_up_before_write(pid_t child, int reader, int k, std::string& received);
