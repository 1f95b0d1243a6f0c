// The failure reports, on report_output.
#pragma once

#include "runtime/raise.h"
#include "runtime/text_stream.h"

// An exception that left the program: headline, class and message, backtrace, empty line.
// Every write is checked; a write that fails drops its own line and the report goes on with the
// next one, so it neither starts over nor loses a line that could still be written.
void report_unhandled_exception(const RaisedException& raised);

// A fatal error recorded before the hooks were installed. Its writes are not checked: after the
// first failure the rest of the report does nothing.
void report_fatal_error();

// One backtrace line per caller frame, outward from `frame`, whose routine runs `address`.
void write_caller_lines(TextStream& stream, const void* address, const void* frame);
