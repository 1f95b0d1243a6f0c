#pragma once

// The process from entry to exit: start-up in its fixed order, ending with `load_settings`
// (the page's locale settings), the page routine, the exit with status 0; every failure ends
// in a report and status 217 (or, before the fatal-error hooks are installed, in the
// runtime-error report and that error's code).
// Started with a listening socket as standard input (by a FastCGI process manager), the process
// serves requests with `responder` instead, each with the page routine, until a stop signal;
// then it ends with status 0 like the page.
using ResponderEntry = void (*)(void (*page_routine)());
[[noreturn]] void program_entry(void (*page_routine)(), void (*load_settings)(),
                                ResponderEntry responder = nullptr);
