// The program as a FastCGI responder: started by a process manager with a listening socket as
// its standard input, it answers request after request with the same page, its date line from
// the clock at that request.
//
// The protocol is written here rather than taken from the FastCGI library: the library allocates
// for every request (its parameters, its streams' buffers), where a request here allocates
// nothing, and a failure here must end its request with the report in that request's output
// and status 217, which needs the program's own stream under the page.
#pragma once

// Serves every connection the descriptor limit leaves room for (up to a ceiling), each request
// with the page routine, none able to make the process wait for it: every socket is
// non-blocking, each connection holds its own unsent answer, and one that stays idle, takes
// too long to send a request or to read its answer is closed. A failure inside a request ends
// the request with status 217 and the process with 217; a connection that breaks or sends what
// is not FastCGI is closed and the others go on. Returns after a stop signal, once every
// request already received is answered.
void serve_fastcgi(void (*page_routine)());
