// Backtrace lines from the test program's own line information, checked against recorded
// __LINE__ values.
#include "runtime/backtrace_line.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

const void* return_addresses[3];
int recorded_lines[3];

[[gnu::noinline]] void record(int i) { return_addresses[i] = __builtin_return_address(0); }

// Each call and its line number on one source line; the return address is where the next
// line's code may begin, which must still show the calling line.
#define RECORD(i) (record(i), recorded_lines[i] = __LINE__)

constexpr int routine_line = __LINE__ + 1;
[[gnu::noinline]] void routine() {
  RECORD(0);
  RECORD(1);
  RECORD(2);
}

std::string hex(const void* address) {
  char text[code_address_digits + 1];
  return std::string(code_address_text(address, text));
}

TEST(BacktraceLine, PlainLinesShowTheAddressAlone) {
  BacktraceLine line;
  EXPECT_EQ(plain_backtrace_line(reinterpret_cast<const void*>(0x1234), line),
            "  $" + std::string(code_address_digits - 4, '0') + "1234");
  EXPECT_EQ(hex(reinterpret_cast<const void*>(~std::uintptr_t{0})),
            "$" + std::string(code_address_digits, 'F'));
}

TEST(BacktraceLine, AddressesInsideThePageRoutineShowMainTheLineAndTheFile) {
  routine();
  install_located_backtrace_line(routine);
  BacktraceLine line;
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(backtrace_line(return_addresses[i], line),
              "  " + hex(return_addresses[i]) + "  main,  line " +
                  std::to_string(recorded_lines[i]) + " of backtrace_line_test.cpp");
  }
  // The routine's first instruction starts its first line: no line before it.
  auto start = reinterpret_cast<const void*>(routine);
  EXPECT_EQ(backtrace_line(start, line), "  " + hex(start) + "  main,  of backtrace_line_test.cpp");
  // Looked up as a faulting instruction, an address shows its own line, not the one before.
  EXPECT_EQ(backtrace_line(start, line, true), "  " + hex(start) + "  main,  line " +
                                                   std::to_string(routine_line) +
                                                   " of backtrace_line_test.cpp");
  // Outside the routine: the address alone, and the located form stays.
  auto outside = reinterpret_cast<const void*>(record);
  EXPECT_EQ(backtrace_line(outside, line), "  " + hex(outside));
  EXPECT_EQ(backtrace_line(reinterpret_cast<const void*>(0x10), line),
            "  " + hex(reinterpret_cast<const void*>(0x10)));
  EXPECT_NE(std::string(backtrace_line(return_addresses[0], line)).find("main"), std::string::npos);
}

}  // namespace
