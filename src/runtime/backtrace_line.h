// One line of a failure report for a code address: the address, and for an address inside the
// page routine its function, source line and file.
#pragma once

#include <string_view>

constexpr int code_address_digits = 2 * sizeof(void*);

// "$" and two upper-case hexadecimal digits per byte of an address.
std::string_view code_address_text(const void* address, char (&text)[code_address_digits + 1]);

// At most 255 characters, written into `line`. A return address shows the line of its call; a
// faulting instruction (`at_instruction`) its own line.
using BacktraceLine = char[256];
std::string_view backtrace_line(const void* address, BacktraceLine& line,
                                bool at_instruction = false);
std::string_view plain_backtrace_line(const void* address, BacktraceLine& line,
                                      bool at_instruction = false);
std::string_view located_backtrace_line(const void* address, BacktraceLine& line,
                                        bool at_instruction = false);

// Makes the located form current, for the given page routine.
void install_located_backtrace_line(void (*page_routine)());
