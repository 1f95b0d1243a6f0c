// The page as a FastCGI request: what a request's parameters say (only its method matters),
// and its answer, the page's output as FCGI_STDOUT records of the request on its connection,
// then the request's end.
#pragma once

#include <cstdint>
#include <string_view>

#include "fastcgi/connection.h"

namespace fastcgi {

// A piece of the request's parameters, a stream of name-value pairs across records, read up to
// the first REQUEST_METHOD, which is the request's method.
void take_params(Request& request, std::string_view piece);

// Answers the whole request on its connection with the page routine: the page, then the end of
// the output stream and of the request, status 0. A failure inside the page ends the request
// with the process's status and a bounded wait for its client to take the report, then the
// process. The connection sends the answer when it takes it.
void answer(Connection& connection, void (*page_routine)());

// A request's end without an answer: aborted, or refused with the protocol's reason.
void end_request(Connection& connection, std::uint16_t id, std::uint32_t status,
                 ProtocolStatus protocol_status);

}  // namespace fastcgi
