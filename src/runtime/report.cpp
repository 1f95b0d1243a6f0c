#include "runtime/report.h"

#include <cstdio>
#include <cstring>
#include <string_view>

#include "runtime/check_io.h"
#include "runtime/text_stream.h"

namespace {

constexpr int address_digits = 2 * sizeof(void*);

// "$" and two upper-case hexadecimal digits per byte of an address.
std::string_view address_text(const void* address, char (&text)[address_digits + 1]) {
  auto value = reinterpret_cast<std::uintptr_t>(address);
  text[0] = '$';
  for (int i = address_digits; i > 0; --i, value >>= 4) text[i] = "0123456789ABCDEF"[value & 0xF];
  return {text, sizeof text};
}

void write_line(std::string_view text) {
  write_text(0, report_output, text);
  check_io();
  end_line(report_output);
  check_io();
}

void write_backtrace_line(const void* address) {
  char line[3 + address_digits + 1] = "  ";
  char hex[address_digits + 1];
  std::memcpy(line + 2, address_text(address, hex).data(), sizeof hex);
  write_line({line, sizeof line - 1});
}

}  // namespace

void report_unhandled_exception(const RaisedException& raised) {
  // A failure of the report's own writes is not reported again.
  static bool reporting = false;
  if (reporting) return;
  reporting = true;

  char hex[address_digits + 1];
  char headline[64] = "An unhandled exception occurred at ";
  std::size_t length = std::strlen(headline);
  std::memcpy(headline + length, address_text(raised.address, hex).data(), sizeof hex);
  length += sizeof hex;
  std::memcpy(headline + length, " :", 2);
  write_line({headline, length + 2});

  char class_and_message[160];
  int n = std::snprintf(class_and_message, sizeof class_and_message, "%s : %s",
                        raised.exception->class_name, raised.exception->message);
  write_line({class_and_message, static_cast<std::size_t>(n)});

  write_backtrace_line(raised.address);
  for (int i = 0; i < raised.caller_count; ++i) write_backtrace_line(raised.callers[i]);
  write_line("");
}
