// Memory exhaustion at every allocation a run makes: the N-th allocation and every later one
// fail. Each run must end in the out-of-memory report and status 217, or, before the fatal-error
// hooks exist, in runtime error 203; never in a crash, a hang or a page that claims success.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "run_process.h"
#include "sanitized.h"

namespace {

const std::string program = CGICLOCK_BINARY;
const std::string probe = ALLOCATION_PROBE;

unsigned long allocations_of_a_run(const std::string& locale) {
  std::string report = testing::TempDir() + "allocations";
  ProcessResult result = run_process(
      {program}, {{"LD_PRELOAD=" + probe, "ALLOCATION_REPORT=" + report, "LANG=" + locale}});
  EXPECT_EQ(result.exit_status, 0);
  std::ifstream file(report);
  std::string word;
  unsigned long total = 0;
  file >> word >> total;
  return total;
}

TEST(AllocationFailure, EveryAllocationOfARunMayFail) {
  SKIP_WHEN_SANITIZED(
      "the sanitizer's allocator replaces malloc, so the preloaded probe never "
      "sees the program's allocations");
  for (const std::string locale : {"C", "ja_JP.UTF-8"}) {
    unsigned long total = allocations_of_a_run(locale);
    ASSERT_GT(total, 0u) << locale;
    int reported = 0, early = 0;
    for (unsigned long n = 1; n <= total; ++n) {
      SCOPED_TRACE(locale + " failing from allocation " + std::to_string(n));
      ProcessResult result = run_process(
          {program},
          {{"LD_PRELOAD=" + probe, "ALLOCATION_FAIL_FROM=" + std::to_string(n), "LANG=" + locale}});
      EXPECT_EQ(result.signal, 0);
      EXPECT_EQ(result.err, "");
      if (result.exit_status == 203) {
        ++early;  // before the hooks: nothing is bound to write a report to yet
        continue;
      }
      ASSERT_EQ(result.exit_status, 217) << result.out;
      EXPECT_NE(result.out.find("\r\nEOutOfMemory : Out of memory\r\n"), std::string::npos)
          << result.out;
      ++reported;
    }
    std::printf("%s: %lu allocations; %d runs reported EOutOfMemory, %d ended with 203\n",
                locale.c_str(), total, reported, early);
  }
}

}  // namespace
