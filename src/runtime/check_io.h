#pragma once

// Raises the I/O failure when a stream operation has left a code in io_result, clearing the code
// first so that the report's own writes are not suppressed by it.
void check_io();
