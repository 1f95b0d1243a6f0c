#pragma once

// Writes the CGI response, header block and HTML page, to standard_output, one line at a time.
void write_response();
