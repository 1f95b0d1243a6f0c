// Memory exhaustion at every allocation a run makes: the N-th allocation and every later one
// fail, or the N-th alone. Never a crash, a hang, or a page that claims success but shows other
// than it should.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include "preload.h"
#include "run_process.h"
#include "sanitized.h"

namespace {

// Linked dynamically, so that the probe can stand in for the heap.
const std::string program = CGICLOCK_DYNAMIC_BINARY;
const std::string probe = ALLOCATION_PROBE;

std::vector<std::string> lines_of_page(const std::string& out) {
  std::vector<std::string> lines;
  for (std::size_t start = 0, end; (end = out.find("\r\n", start)) != std::string::npos;
       start = end + 2)
    lines.push_back(out.substr(start, end - start));
  lines.resize(18);
  return lines;
}

// The allocations of a run: all of them, and those made from the first page line on.
struct Allocations {
  unsigned long total = 0;
  unsigned long page = 1;
};

Allocations allocations_of_a_run(const std::string& locale) {
  // A file of this process's own: the tests of this file run side by side.
  std::string report = testing::TempDir() + "allocations-" + std::to_string(getpid());
  ProcessResult result =
      run_process({program}, {{preload(probe), "ALLOCATION_REPORT=" + report, "LANG=" + locale}});
  EXPECT_EQ(result.exit_status, 0);
  std::ifstream file(report);
  std::string word;
  Allocations allocations;
  file >> word >> allocations.total >> allocations.page;
  std::remove(report.c_str());  // the test leaves nothing behind
  return allocations;
}

// Rendering and writing the page allocate nothing: every allocation of a run is the locale's
// and the C library's own, made before the first page line.
TEST(AllocationFailure, WritingThePageAllocatesNothing) {
  SKIP_WHEN_SANITIZED(
      "the sanitizer's allocator replaces malloc, so the preloaded probe never "
      "sees the program's allocations");
  for (const std::string locale : {"C", "ja_JP.UTF-8"}) {
    const Allocations allocations = allocations_of_a_run(locale);
    EXPECT_EQ(allocations.page, 0u) << locale << ": " << allocations.total << " allocations in all";
  }
}

TEST(AllocationFailure, EveryAllocationOfARunMayFail) {
  SKIP_WHEN_SANITIZED(
      "the sanitizer's allocator replaces malloc, so the preloaded probe never "
      "sees the program's allocations");
  for (const std::string locale : {"C", "ja_JP.UTF-8"}) {
    unsigned long total = allocations_of_a_run(locale).total;
    ASSERT_GT(total, 0u) << locale;
    for (unsigned long n = 1; n <= total; ++n) {
      SCOPED_TRACE(locale + " failing from allocation " + std::to_string(n));
      ProcessResult result = run_process(
          {program},
          {{preload(probe), "ALLOCATION_FAIL_FROM=" + std::to_string(n), "LANG=" + locale}});
      EXPECT_EQ(result.signal, 0);
      EXPECT_EQ(result.err, "");
      // Nothing allocates before the hooks exist, so every run ends in the report.
      ASSERT_EQ(result.exit_status, 217) << result.out;
      EXPECT_NE(result.out.find("\r\nEOutOfMemory : Out of memory\r\n"), std::string::npos)
          << result.out;
    }
    std::printf("%s: %lu allocations, each run reported EOutOfMemory\n", locale.c_str(), total);
  }
}

// Memory short for a moment: one allocation fails. The run either shows the page as it would
// have, or reports the out-of-memory failure; the time zone is never silently dropped, and a
// failure that the C library reports as such never silently drops the locale.
TEST(AllocationFailure, OneFailedAllocationNeverChangesThePageSilently) {
  SKIP_WHEN_SANITIZED(
      "the sanitizer's allocator replaces malloc, so the preloaded probe never "
      "sees the program's allocations");
  const std::string zone = "TZ=Europe/Berlin", locale = "LANG=de_DE.UTF-8";
  // Berlin is one or two hours from UTC: a page in UTC shows another hour than Berlin's at the
  // start or the end of its run.
  setenv("TZ", "Europe/Berlin", 1);
  tzset();
  auto berlin_hour = [] {
    std::time_t now = std::time(nullptr);
    std::tm local;
    localtime_r(&now, &local);
    char hour[3];
    std::snprintf(hour, sizeof hour, "%02d", local.tm_hour);
    return std::string(hour);
  };
  unsigned long total = allocations_of_a_run("de_DE.UTF-8").total;
  int shown = 0, reported = 0, c_format = 0;
  for (unsigned long n = 1; n <= total; ++n) {
    SCOPED_TRACE("failing allocation " + std::to_string(n));
    const std::string hour_before = berlin_hour();
    ProcessResult result = run_process(
        {program}, {{preload(probe), "ALLOCATION_FAIL_AT=" + std::to_string(n), zone, locale}});
    const std::string hour_after = berlin_hour();
    EXPECT_EQ(result.err, "");
    if (result.exit_status == 217) {
      EXPECT_NE(result.out.find("\r\nEOutOfMemory : Out of memory\r\n"), std::string::npos)
          << result.out;
      ++reported;
      continue;
    }
    ASSERT_EQ(result.exit_status, 0);
    const std::string date_line = lines_of_page(result.out)[15];
    const bool german = date_line.size() > 13 && date_line[2] == '.';
    // The C format: the C library lacked memory to map its locale archive, which it reports as
    // a missing locale and never tries again.
    const std::string hour = date_line.substr(german ? 11 : 9, 2);
    EXPECT_TRUE(hour == hour_before || hour == hour_after) << date_line;
    ++(german ? shown : c_format);
  }
  std::printf(
      "%lu allocations: %d pages as they would have been, %d reported EOutOfMemory, %d in "
      "the C format (the C library's archive mapping)\n",
      total, shown, reported, c_format);
}

}  // namespace
