/*
 * Hands the page writer, the locale loader and the FastCGI server to the entry routine.
 */
#include "datetime/load_locale_format.h"
#include "fastcgi/responder.h"
#include "page/response.h"
#include "runtime/program_entry.h"

int main() { program_entry(write_response, load_locale_format, serve_fastcgi); }
