// What the program takes from its request. The page is the same for every request, but a HEAD
// request gets the header block alone, and a CGI request's body is read and thrown away before
// the process ends: a server whose connection to the program is one socket (Apache's mod_cgid)
// has it reset when the program exits with input unread, and the page goes with it.
#pragma once

#include <cstdint>

// The request asks for the header block alone. Set before the page routine runs: in CGI mode
// from REQUEST_METHOD, in FastCGI mode from the request's parameters.
extern constinit bool head_request;

// The body a CGI request may still have on standard input; false in FastCGI mode, whose
// standard input is the listener.
extern constinit bool request_body_unread;

// How long the body may take to arrive, in all: a body that never comes does not hold the
// process for ever.
constexpr int request_body_wait_ms = 10000;

// CGI: whether REQUEST_METHOD is HEAD.
void read_request_method();
// CGI, on every way out of the process: standard input up to CONTENT_LENGTH bytes, never more,
// read and thrown away (nothing when it is not a number), within the bound above; without a
// CONTENT_LENGTH, a body sent in chunks (HTTP_TRANSFER_ENCODING set) to the input's end, and
// nothing for any other request.
void discard_request_body();
