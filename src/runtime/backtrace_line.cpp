#include "runtime/backtrace_line.h"

#include <cstdint>
#include <cstdio>

#include "platform/platform.h"

namespace {

using BacktraceForm = std::string_view (*)(const void*, BacktraceLine&, bool);
BacktraceForm current_form = plain_backtrace_line;
void (*page_routine)() = nullptr;

}  // namespace

std::string_view code_address_text(const void* address, char (&text)[code_address_digits + 1]) {
  auto value = reinterpret_cast<std::uintptr_t>(address);
  text[0] = '$';
  for (int i = code_address_digits; i > 0; --i, value >>= 4)
    text[i] = "0123456789ABCDEF"[value & 0xF];
  return {text, sizeof text};
}

std::string_view backtrace_line(const void* address, BacktraceLine& line, bool at_instruction) {
  return current_form(address, line, at_instruction);
}

std::string_view plain_backtrace_line(const void* address, BacktraceLine& line, bool) {
  char hex[code_address_digits + 1];
  int n = std::snprintf(line, sizeof line, "  %.*s", static_cast<int>(sizeof hex),
                        code_address_text(address, hex).data());
  return {line, static_cast<std::size_t>(n)};
}

std::string_view located_backtrace_line(const void* address, BacktraceLine& line,
                                        bool at_instruction) {
  // A backtrace needed during the lookup must not look up again.
  BacktraceForm remembered = current_form;
  current_form = plain_backtrace_line;
  os::SourceLine source;
  // The lookup finds the last line that starts before the address it is given: one byte on,
  // that is the line of the instruction itself.
  const void* target = static_cast<const char*>(address) + (at_instruction ? 1 : 0);
  bool found = os::find_source_line(page_routine, target, source);

  char hex[code_address_digits + 1];
  int n = std::snprintf(line, sizeof line, "  %.*s", static_cast<int>(sizeof hex),
                        code_address_text(address, hex).data());
  if (found && source.in_routine) {
    // The page routine is the program's main routine.
    n += std::snprintf(line + n, sizeof line - n, "  main, ");
    if (source.line != 0) n += std::snprintf(line + n, sizeof line - n, " line %d", source.line);
    n += std::snprintf(line + n, sizeof line - n, " of %s", source.file);
  }
  // Without line information the plain form stays for the rest of the process.
  if (found) current_form = remembered;
  return {line, std::min<std::size_t>(static_cast<std::size_t>(n), sizeof line - 1)};
}

void install_located_backtrace_line(void (*routine)()) {
  page_routine = routine;
  current_form = located_backtrace_line;
}
