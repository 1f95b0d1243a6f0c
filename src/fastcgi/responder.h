// The program as a FastCGI responder: started by a process manager with a listening socket as
// its standard input, it answers request after request with the same page, its date line from
// the clock at that request.
//
// The protocol is written here rather than taken from the FastCGI library: the library allocates
// for every request (its parameters, its streams' buffers), where a request here allocates
// nothing, and a failure here must end its request with the report in that request's output
// and status 217, which needs the program's own stream under the page.
//
// A request's path, from the listener back to the socket it came on:
//   accept_connections (responder.cpp): os::accept_connection, a slot in the ConnectionTable
//   -> advance (exchange.cpp): os::read_connection into the connection's input
//   -> RecordReader::next (record_reader.cpp): whole records, content as it comes
//   -> take_params (request.cpp): the parameters, through a PairReader, up to REQUEST_METHOD
//   -> handle_record (exchange.cpp): the empty FCGI_STDIN record ends the request
//   -> answer (request.cpp): the page routine, its output stream's sink set to the connection
//   -> hook 1, page_routine (Service, from program_entry): the page (page/response.cpp)
//   -> hook 2, the stream's sink, send_page_output (request.cpp): FCGI_STDOUT records
//   -> Connection::add_record, then FCGI_END_REQUEST (protocol.cpp encodes each)
//   -> Connection::send_output: os::send_connection
//   -> end_step (exchange.cpp): the state it reached, and what it is watched for there
//   -> ConnectionTable::end_step (connection_table.h): what is left moved to buffers of the
//      connection's own (or those given back), the connection to its state's queue
// A failure inside the page takes the failure path (runtime/raise.h) to its end, where hook 3,
// exit_finalisation = end_failed_request (request.cpp), ends the request with the report in its
// output and status 217 before the process ends.
#pragma once

// Serves every connection the descriptor limit and its share of a memory limit leave room for
// (up to a ceiling), each request with the page routine, none able to make the process wait
// for it: every socket is non-blocking, each connection holds its own unsent answer, and one
// that stays idle, takes too long to send a request or to read its answer is closed. A failure
// inside a request ends the request with status 217 and the process with 217; a connection that
// breaks or sends what is not FastCGI is closed and the others go on. Returns after a stop
// signal, once every request already received is answered.
void serve_fastcgi(void (*page_routine)());
