// Failures of a whole process: each ends in its report on standard output and its exit status,
// never in a signal or a word on standard error.
#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "emulated.h"
#include "fault_modes.h"
#include "report_shape.h"
#include "run_process.h"
#include "sanitized.h"

namespace {

const std::string fault_program = FAULT_PROGRAM;

[[maybe_unused]] constexpr const char* kFaultReason =
    "the fault program's deliberate faults (a null read, a division by zero, unbounded "
    "recursion, an unreadable pattern) are the sanitizers' own findings, reported before the "
    "program's fault handling sees them";

// Takes the '$' and the 16 characters after it, 17 in all. Without a '$' the result is empty,
// because substr at npos would throw.
std::string address_of(const std::string& headline) {
  std::size_t dollar = headline.find('$');
  return dollar == std::string::npos ? "" : headline.substr(dollar, 17);
}

TEST(Faults, EachFaultEndsInItsReportAndStatus217) {
  SKIP_WHEN_SANITIZED(kFaultReason);
  for (const FaultMode& c : fault_modes) {
    SCOPED_TRACE(c.mode);
    ProcessResult result = run_process({fault_program, c.mode});
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.exit_status, 217);
    EXPECT_EQ(result.err, "");
    std::vector<std::string> lines = crlf_lines(result.out);
    // Five lines are the least a report takes here: the page's own text, the headline, the class
    // and message, one address and the closing empty entry. ASSERT stops the test before a shorter
    // vector is indexed.
    ASSERT_GE(lines.size(), 5u) << result.out;
    EXPECT_EQ(lines[0], "before the failure");
    expect_report(lines, 1, c.class_and_message);
  }
}

TEST(Faults, AStackOverflowIsReportedWhateverBoundsTheStack) {
  SKIP_WHEN_SANITIZED(kFaultReason);
  SKIP_UNDER_EMULATOR(
      "stack and address-space limits bind the emulator, which keeps the "
      "program's stack itself");
  // ulimit counts in KiB, so 8192 is an 8 MiB stack. The second case lifts the stack limit, so the
  // address space of 600000 KiB is what ends the recursion.
  for (const char* limits : {"ulimit -s 8192", "ulimit -s unlimited; ulimit -v 600000",
                             "ulimit -v 12000", "ulimit -s 256"}) {
    SCOPED_TRACE(limits);
    // The shell sets the limits on itself and exec then replaces it, so the limits carry over and
    // the signal and status seen are the program's own. The path after the script becomes $0.
    ProcessResult result =
        run_process({"bash", "-c", std::string(limits) + "; exec \"$0\" overflow", fault_program});
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.exit_status, 217);
    EXPECT_EQ(result.err, "");
    expect_report(crlf_lines(result.out), 1, "Exception : Unknown Run-Time error : 202");
  }
}

// The source line of a mode's failure in the fault program.
int fault_line(const std::string& mode) {
  // Finds the first line holding the mode's comparison, such as m == "illegal". That is the
  // failing line only where the failure shares the line with its test; for "divide" it would give
  // the if, not the division below it. Zero means no match.
  std::ifstream source(FAULT_PROGRAM_SOURCE);
  std::string text;
  for (int number = 1; std::getline(source, text); ++number)
    if (text.find("m == \"" + mode + "\"") != std::string::npos) return number;
  return 0;
}

TEST(Faults, AFaultingInstructionShowsItsOwnLine) {
  SKIP_WHEN_SANITIZED(kFaultReason);
  for (const char* mode : {"null-read", "illegal"}) {
    SCOPED_TRACE(mode);
    ProcessResult result = run_process({fault_program, mode});
    std::vector<std::string> lines = crlf_lines(result.out);
    ASSERT_GE(lines.size(), 4u) << result.out;
    EXPECT_EQ(lines[3], "  " + address_of(lines[1]) + "  main,  line " +
                            std::to_string(fault_line(mode)) + " of fault_program.cpp");
  }
}

// A seccomp filter that denies process_vm_readv, as some sandboxes do.
void deny_process_vm_readv() {
  constexpr std::uint32_t audit_arch_x86_64 = 0xC000003E;
  // Jump offsets count the instructions to skip. A matching architecture skips the first ALLOW;
  // any other is let through there, because system call numbers differ between architectures. Then
  // the denied number falls through to EPERM, and every other number skips one instruction to the
  // last ALLOW.
  sock_filter program[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, audit_arch_x86_64, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_process_vm_readv, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog filter = {static_cast<unsigned short>(std::size(program)), program};
  // Without no_new_privs the kernel refuses a filter from an unprivileged process. The filter
  // stays in force across exec. If either step fails, status 126 keeps the run from passing for
  // the expected 217.
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
      prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) != 0)
    _exit(126);
}

TEST(Faults, CallerLinesDoNotNeedProcessVmReadv) {
  SKIP_WHEN_SANITIZED(kFaultReason);
  SKIP_UNDER_EMULATOR("a seccomp filter would judge the emulator's own system calls");
  ProcessOptions options;
  options.in_child = deny_process_vm_readv;
  for (const char* mode : {"convert-error", "datetime-fault"}) {
    SCOPED_TRACE(mode);
    ProcessResult result = run_process({fault_program, mode}, options);
    EXPECT_EQ(result.exit_status, 217);
    std::vector<std::string> lines = crlf_lines(result.out);
    ASSERT_GE(lines.size(), 6u) << result.out;
    // The last entry is empty, so the outermost caller stands one before it.
    EXPECT_TRUE(lines[lines.size() - 2].ends_with(" of fault_program.cpp")) << result.out;
  }
}

TEST(Faults, AFaultInTheFormatterLeadsBackToThePageRoutine) {
  SKIP_WHEN_SANITIZED(kFaultReason);
  ProcessResult result = run_process({fault_program, "datetime-fault"});
  EXPECT_EQ(result.exit_status, 217);
  std::vector<std::string> lines = crlf_lines(result.out);
  // One line more than the least report, since at least one caller must follow the faulting
  // address.
  ASSERT_GE(lines.size(), 6u) << result.out;
  EXPECT_EQ(lines[2], "EAccessViolation : Access violation");
  // The faulting instruction is outside the page routine: its address alone.
  EXPECT_EQ(lines[3], "  " + address_of(lines[1]));
  // Then the callers, the last of them in the page routine, at the line that called.
  std::string last_caller = lines[lines.size() - 2];
  EXPECT_TRUE(last_caller.find("  main,  line ") != std::string::npos) << result.out;
  EXPECT_TRUE(last_caller.ends_with(" of fault_program.cpp")) << last_caller;
}

TEST(Faults, BeforeTheHooksTheRuntimeErrorReportAndItsCode) {
  SKIP_WHEN_SANITIZED(kFaultReason);
  struct Case {
    const char* mode;
    int status;
  };
  // Both faults end with 216, while running out of memory ends with 203. Each status also appears
  // in the headline as the error number.
  for (Case c : {Case{"fault-before-streams", 216}, Case{"fault-before-hooks", 216},
                 Case{"memory-before-hooks", 203}}) {
    SCOPED_TRACE(c.mode);
    ProcessResult result = run_process({fault_program, c.mode});
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.exit_status, c.status);
    EXPECT_EQ(result.err, "");
    std::vector<std::string> lines = crlf_lines(result.out);
    ASSERT_GE(lines.size(), 3u) << result.out;
    // The headline is the first line here: these modes fail in main before the page routine runs,
    // so no page text comes before it.
    EXPECT_TRUE(lines[0].starts_with("Runtime error " + std::to_string(c.status) + " at $"))
        << lines[0];
    EXPECT_EQ(lines[1], "  " + address_of(lines[0]));  // no line information yet
    EXPECT_LE(lines.size(), 2u + 9u + 1u);             // at most 9 caller lines
    EXPECT_EQ(lines.back(), "");
  }
}

}  // namespace
