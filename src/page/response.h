#pragma once

// Writes the CGI response, header block and HTML page, to standard_output, one line at a time;
// the header block alone when the request is a HEAD request.
void write_response();
