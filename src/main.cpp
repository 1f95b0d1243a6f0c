#include "fastcgi/responder.h"
#include "page/response.h"
#include "runtime/program_entry.h"

int main() { program_entry(write_response, serve_fastcgi); }
