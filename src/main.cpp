#include "page/response.h"
#include "runtime/program_entry.h"

int main() { program_entry(write_response); }
