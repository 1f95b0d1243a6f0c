// The POSIX stand-ins under real conditions: pipes, /dev/full, the C library's locales.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>

#include "emulated.h"
#include "loopback.h"
#include "platform/platform.h"
#include "platform/posix/era_entry.h"
#include "platform/posix/lcid_table.h"
#include "platform/posix/locale_info.h"
#include "platform/posix/thread_locale.h"

namespace {

TEST(PosixWriteFile, WaitsOutAFullNonBlockingPipe) {
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_NONBLOCK), 0);
  ASSERT_EQ(fcntl(fds[0], F_SETFL, 0), 0);  // the writing end alone is non-blocking
  const std::string block(1 << 20, 'x');    // far more than a pipe holds
  std::string received;
  std::thread reader([&] {
    char buffer[65536];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;)
      received.append(buffer, static_cast<std::size_t>(n));
  });
  std::uint32_t written = 0;
  EXPECT_TRUE(
      os::WriteFile(fds[1], block.data(), static_cast<std::uint32_t>(block.size()), &written));
  EXPECT_EQ(written, block.size());
  close(fds[1]);
  reader.join();
  close(fds[0]);
  EXPECT_EQ(received.size(), block.size());
}

TEST(PosixWriteFile, FailsIntoAClosedPipeAndIntoAFullDevice) {
  os::prepare_process();  // a closed reader must not kill the process
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  close(fds[0]);
  std::uint32_t written = 99;
  EXPECT_FALSE(os::WriteFile(fds[1], "abc", 3, &written));
  EXPECT_EQ(written, 0u);
  close(fds[1]);

  int full = open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  EXPECT_FALSE(os::WriteFile(full, "abc", 3, &written));
  close(full);
}

TEST(PosixProcess, AMissingStandardDescriptorIsReservedAndRefusesWrites) {
  pid_t child = fork();
  if (child == 0) {
    close(1);
    os::prepare_process();
    std::uint32_t written;
    bool reserved = fcntl(1, F_GETFD) != -1;
    bool refused = !os::WriteFile(os::GetStdHandle(os::STD_OUTPUT_HANDLE), "x", 1, &written);
    int other = open("/dev/null", O_RDONLY);
    _exit(reserved && refused && other > 2 ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(PosixConsole, OnlyATerminalIsAConsole) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  std::uint32_t mode;
  EXPECT_FALSE(os::GetConsoleMode(fds[1], &mode));
  close(fds[0]);
  close(fds[1]);
}

TEST(PosixConnections, WhatIsReadOverTcpIsAcknowledgedAtOnce) {
  // A listener on loopback, and a client connected to it.
  sockaddr_in address;
  const int listener = loopback_listener(address);
  ASSERT_GE(listener, 0);
  const socklen_t size = sizeof address;
  const int client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&address), size), 0);
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  // The responder's side in a child, as start_serving takes over the process's signals. Its
  // connection is put in the kernel's delayed-acknowledgement mode first; the read must leave
  // it in the quick one. Exit 0: quick; 1: still delayed; 2: a step failed.
  const pid_t child = fork();
  if (child == 0) {
    if (!os::start_serving(listener, 4096)) _exit(2);
    pollfd waiting = {listener, POLLIN, 0};
    if (poll(&waiting, 1, 60000) != 1) _exit(2);
    const os::Handle connection = os::accept_connection(listener);
    if (connection < 0) _exit(2);
    const int fd = static_cast<int>(connection);
    int quick = 0;
    socklen_t length = sizeof quick;
    setsockopt(fd, IPPROTO_TCP, TCP_QUICKACK, &quick, sizeof quick);
    if (getsockopt(fd, IPPROTO_TCP, TCP_QUICKACK, &quick, &length) != 0 || quick != 0) _exit(2);
    if (write(ready[1], "r", 1) != 1) _exit(2);
    pollfd input = {fd, POLLIN, 0};
    char buffer[16];
    if (poll(&input, 1, 60000) != 1 || os::read_connection(connection, buffer, sizeof buffer) != 3)
      _exit(2);
    getsockopt(fd, IPPROTO_TCP, TCP_QUICKACK, &quick, &length);
    _exit(quick != 0 ? 0 : 1);
  }
  char byte;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  ASSERT_EQ(write(client, "abc", 3), 3);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the read left the delayed acknowledgement on";
  for (int fd : {client, listener, ready[0], ready[1]}) close(fd);
}

TEST(PosixConnections, AConnectionsSendBufferHoldsOneWholeAnswerAndNoMore) {
  // Over a unix socket and over TCP, a client that reads nothing: an answer of the room asked
  // for fits whole into the empty buffer; answers sent after it are taken only until the
  // connection's side holds a few kilobytes, far below the kernel's defaults (over 200 KiB);
  // the bytes the client has not taken are counted until it reads them.
  constexpr std::uint32_t answer_room = 4096;
  for (const bool tcp : {false, true}) {
    SCOPED_TRACE(tcp ? "TCP" : "unix");
    sockaddr_in address = {};
    int listener =
        tcp ? loopback_listener(address) : socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    if (!tcp) {
      const sa_family_t family = AF_UNIX;  // the family alone: an abstract address of its own
      ASSERT_EQ(bind(listener, reinterpret_cast<const sockaddr*>(&family), sizeof family), 0);
      ASSERT_EQ(listen(listener, 8), 0);
    }
    sockaddr_storage where = {};
    socklen_t where_size = sizeof where;
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&where), &where_size), 0);
    const int client = socket(where.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&where), where_size), 0);
    int filled[2];
    ASSERT_EQ(pipe(filled), 0);
    // The responder's side in a child, as start_serving takes over the process's signals.
    // Exit 0: as promised; 1: the first answer was cut; 2: too much was taken; 3: the unsent
    // count was wrong; 4: a step failed.
    const pid_t child = fork();
    if (child == 0) {
      if (!os::start_serving(listener, answer_room)) _exit(4);
      pollfd waiting = {listener, POLLIN, 0};
      if (poll(&waiting, 1, 60000) != 1) _exit(4);
      const os::Handle connection = os::accept_connection(listener);
      if (connection < 0) _exit(4);
      static char answer[answer_room];
      if (os::send_connection(connection, answer, answer_room) != answer_room) _exit(1);
      while (os::send_connection(connection, answer, 1024) > 0) {
      }
      // (Over TCP the client's receive buffer takes what its window allows: its own memory.)
      const long held = os::unsent_output(connection);
      if (held > 16 * 1024) _exit(2);
      if (held <= 0) _exit(3);
      if (shutdown(static_cast<int>(connection), SHUT_WR) != 0 || write(filled[1], "f", 1) != 1)
        _exit(4);
      // The client reads everything: nothing is left unsent. (Looked at until it is so, for a
      // minute at most, far past any machine's need.)
      for (int i = 0; i < 60000 && os::unsent_output(connection) != 0; ++i) usleep(1000);
      _exit(os::unsent_output(connection) == 0 ? 0 : 3);
    }
    // Once the child has sent all it could, the client takes it all.
    close(filled[1]);
    char chunk[65536];
    const ssize_t told = read(filled[0], chunk, 1);
    for (ssize_t n; (n = read(client, chunk, sizeof chunk)) > 0;) {
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(told == 1 && WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    for (int fd : {client, listener, filled[0]}) close(fd);
  }
}

TEST(PosixMemory, TheAddressSpaceLimitBoundsWhatMayStillBeTaken) {
  SKIP_UNDER_EMULATOR("the emulator keeps address-space limits to itself");
  // In a child, whose limit the test may lower: 64 MiB more than it maps now.
  const pid_t child = fork();
  if (child == 0) {
    const long page = sysconf(_SC_PAGESIZE);
    long pages = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
      if (std::fscanf(statm, "%ld", &pages) != 1) _exit(2);
      std::fclose(statm);
    }
    const rlim_t more = 64 << 20;
    const rlimit limit = {static_cast<rlim_t>(pages * page) + more,
                          static_cast<rlim_t>(pages * page) + more};
    if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(2);
    const std::int64_t available = os::memory_room().available;
    _exit(available > (32 << 20) && available <= static_cast<std::int64_t>(more) ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST(LcidTable, NamesToIdentifiersAndBack) {
  using os::posix::lcid_of_locale_name;
  struct Case {
    const char* name;
    os::Lcid lcid;
  };
  for (Case c : {Case{"en_US", 0x0409}, Case{"de_DE.UTF-8", 0x0407}, Case{"ja_JP.eucJP", 0x0411},
                 Case{"ko_KR.UTF-8", 0x0412}, Case{"zh_TW.UTF-8", 0x0404}, Case{"zh_CN", 0x0804},
                 Case{"sr_RS@latin", 0x281A}, Case{"de_XX.UTF-8", 0x0407}, Case{"de", 0x0407},
                 Case{"C", 0x007F}, Case{"POSIX", 0x007F}, Case{"C.UTF-8", 0x007F},
                 Case{"xx_YY", 0x1000}, Case{"", 0x1000}, Case{"../../etc", 0x1000}}) {
    EXPECT_EQ(lcid_of_locale_name(c.name), c.lcid) << c.name;
  }
  EXPECT_EQ(os::posix::locale_name_of_lcid(0x0411), "ja_JP");
  EXPECT_EQ(os::posix::locale_name_of_lcid(0x1000), "");
}

TEST(PosixLocale, ThreadLocaleStartsInCAndChangesOnlyToInstalledLocales) {
  setenv("LC_ALL", "C", 1);  // the user's locale, which identifier 0x007F maps back to
  EXPECT_EQ(os::GetThreadLocale(), 0x007Fu);
  EXPECT_FALSE(os::SetThreadLocale(0x1000));
  EXPECT_EQ(os::GetThreadLocale(), 0x007Fu);
  EXPECT_TRUE(os::SetThreadLocale(0x007F));
  EXPECT_EQ(os::GetConsoleOutputCP(), 0u);
}

TEST(PosixLocale, AnInstalledLocaleBecomesTheThreadsWithItsCodePage) {
  locale_t japanese = newlocale(LC_ALL_MASK, "ja_JP.UTF-8", nullptr);
  if (japanese == nullptr) GTEST_SKIP() << "ja_JP.UTF-8 is not installed (Debian's locales-all)";
  freelocale(japanese);
  setenv("LC_ALL", "C", 1);
  ASSERT_TRUE(os::SetThreadLocale(0x0411));
  EXPECT_EQ(os::GetThreadLocale(), 0x0411u);
  EXPECT_EQ(os::GetConsoleOutputCP(), 65001u);
  EXPECT_TRUE(os::SetThreadLocale(0x007F));
  EXPECT_EQ(os::GetConsoleOutputCP(), 0u);
}

TEST(PosixLocaleInfo, ValuesMustFitTheBufferAndMayBeEmpty) {
  char text[256];
  // German has no morning or afternoon designator: a successful empty value.
  EXPECT_EQ(os::GetLocaleInfoA(0x0407, os::LOCALE_S1159, text, sizeof text), 1);
  EXPECT_STREQ(text, "");
  EXPECT_EQ(os::GetLocaleInfoA(0x0407, os::LOCALE_SMONTHNAME1, text, 6), 0);
  EXPECT_EQ(os::GetLocaleInfoA(0x0407, os::LOCALE_SMONTHNAME1, text, 7), 7);
  EXPECT_STREQ(text, "Januar");
  // Sunday is the seventh day item, Monday the first.
  EXPECT_GT(os::GetLocaleInfoA(0x0407, os::LOCALE_SDAYNAME1 + 6, text, sizeof text), 0);
  EXPECT_STREQ(text, "Sonntag");
  EXPECT_GT(os::GetLocaleInfoA(0x0407, os::LOCALE_SABBREVDAYNAME1, text, sizeof text), 0);
  EXPECT_STREQ(text, "Mo");
  EXPECT_EQ(os::GetLocaleInfoA(0x0407, 0x1234, text, sizeof text), 0);
  EXPECT_EQ(os::GetLocaleInfoA(0x1000, os::LOCALE_SMONTHNAME1, text, sizeof text), 0);
  struct Case {
    std::uint32_t item;
    const char* value;
  };
  for (Case c : {Case{os::LOCALE_SSHORTDATE, "dd.MM.yyyy"}, Case{os::LOCALE_SDATE, "."},
                 Case{os::LOCALE_STIME, ":"}, Case{os::LOCALE_ITLZERO, "1"},
                 Case{os::LOCALE_SLONGDATE, "ddd dd MMM yyyy"}}) {
    EXPECT_GT(os::GetLocaleInfoA(0x0407, c.item, text, sizeof text), 0) << c.item;
    EXPECT_STREQ(text, c.value);
  }
}

// The record's name elements are read in place and are their own defaults, so a query that
// fails must leave the buffer as it was.
TEST(PosixLocaleInfo, AFailedQueryWritesNothing) {
  struct Case {
    os::Lcid lcid;
    std::uint32_t item;
    int size;
  };
  for (Case c :
       {Case{0x0407, os::LOCALE_SMONTHNAME1, 6}, Case{0x0407, os::LOCALE_SSHORTDATE, 5},
        Case{0x0411, os::LOCALE_SLONGDATE, 3}, Case{0x0407, 0x1234, 256},
        Case{0x1000, os::LOCALE_SMONTHNAME1, 256}, Case{0x007F, os::LOCALE_SMONTHNAME1 + 8, 9}}) {
    SCOPED_TRACE(testing::Message() << std::hex << c.lcid << " " << c.item << " " << c.size);
    char text[256];
    std::memset(text, '#', sizeof text);
    EXPECT_EQ(os::GetLocaleInfoA(c.lcid, c.item, text, c.size), 0);
    EXPECT_EQ(std::string_view(text, sizeof text), std::string(sizeof text, '#'));
  }
}

TEST(PosixDateFormat, AlternateCalendarTextsAndTheirFailures) {
  os::SystemTime date = {};
  date.year = 2024;
  date.month = 2;
  date.day = 29;
  char text[101];
  struct Case {
    os::Lcid lcid;
    const char* picture;
    const char* expected;  // null: the call fails
  };
  for (Case c :
       {Case{0x0411, "gg", "令和"}, Case{0x0411, "yy", "06"}, Case{0x0411, "yyyy", "0006"},
        Case{0x0404, "gg", "民國"}, Case{0x0404, "yy", "113"}, Case{0x0412, "gg", "단기"},
        Case{0x0412, "yy", "57"}, Case{0x0412, "yyyy", "4357"}, Case{0x0409, "yy", nullptr},
        Case{0x1000, "gg", nullptr}, Case{0x0411, "dd", nullptr}}) {
    int n = os::GetDateFormatA(c.lcid, os::DATE_USE_ALT_CALENDAR, &date, c.picture, text, 101);
    SCOPED_TRACE(testing::Message() << std::hex << c.lcid << " " << c.picture);
    if (c.expected == nullptr) {
      EXPECT_EQ(n, 0);
    } else {
      EXPECT_EQ(n, static_cast<int>(std::strlen(c.expected)) + 1);
      EXPECT_STREQ(text, c.expected);
    }
  }
  // The text and its NUL must fit the buffer.
  EXPECT_EQ(os::GetDateFormatA(0x0411, os::DATE_USE_ALT_CALENDAR, &date, "gg", text, 6), 0);
  EXPECT_EQ(os::GetDateFormatA(0x0411, os::DATE_USE_ALT_CALENDAR, &date, "gg", text, 7), 7);
}

TEST(PosixLocaleInfo, TheCLocaleAnswersAsTheCLibrarysOwnCLocale) {
  locale_t c_locale = newlocale(LC_ALL_MASK, "C", nullptr);
  ASSERT_NE(c_locale, nullptr);
  for (std::uint32_t item = 0; item <= os::LOCALE_SABBREVMONTHNAME1 + 12; ++item) {
    SCOPED_TRACE(item);
    char expected[256], answered[256];
    int expected_count = os::posix::locale_item(c_locale, os::posix::lcid_invariant, item, expected,
                                                sizeof expected);
    int answered_count =
        os::GetLocaleInfoA(os::posix::lcid_invariant, item, answered, sizeof answered);
    ASSERT_EQ(answered_count, expected_count);
    if (expected_count > 0) {
      EXPECT_STREQ(answered, expected);
    }
  }
  freelocale(c_locale);
  // The buffer rule holds for the constants too.
  char two[2];
  EXPECT_EQ(os::GetLocaleInfoA(os::posix::lcid_invariant, os::LOCALE_SDATE, two, 2), 2);
  EXPECT_EQ(os::GetLocaleInfoA(os::posix::lcid_invariant, os::LOCALE_S1159, two, 2), 0);
}

// Every item of a locale in another character set is the UTF-8 locale's, whether its text is
// ASCII (passed as it stands) or not (converted); and a converted text that does not fit
// writes nothing either.
TEST(PosixLocaleInfo, EveryCharacterSetAnswersInUtf8) {
  for (auto [other, utf8] :
       {std::pair{"de_DE.ISO-8859-1", "de_DE.UTF-8"}, std::pair{"ja_JP.eucJP", "ja_JP.UTF-8"},
        std::pair{"zh_TW.BIG5", "zh_TW.UTF-8"}, std::pair{"ko_KR.eucKR", "ko_KR.UTF-8"}}) {
    SCOPED_TRACE(other);
    locale_t a = newlocale(LC_TIME_MASK, other, nullptr);
    locale_t b = newlocale(LC_TIME_MASK, utf8, nullptr);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    const os::Lcid lcid = os::posix::lcid_of_locale_name(other);
    for (std::uint32_t item = os::LOCALE_S1159; item < os::LOCALE_SABBREVMONTHNAME1 + 12; ++item) {
      SCOPED_TRACE(item);
      char from_other[256], from_utf8[256];
      const int count = os::posix::locale_item(a, lcid, item, from_other, sizeof from_other);
      ASSERT_EQ(count, os::posix::locale_item(b, lcid, item, from_utf8, sizeof from_utf8));
      EXPECT_STREQ(from_other, from_utf8);
    }
    freelocale(a);
    freelocale(b);
  }
  locale_t latin1 = newlocale(LC_TIME_MASK, "de_DE.ISO-8859-1", nullptr);
  ASSERT_NE(latin1, nullptr);
  char text[8];
  std::memset(text, '#', sizeof text);
  EXPECT_EQ(os::posix::locale_item(latin1, 0x0407, os::LOCALE_SMONTHNAME1 + 2, text, 5), 0);
  EXPECT_EQ(std::string_view(text, sizeof text), "########");
  EXPECT_EQ(os::posix::locale_item(latin1, 0x0407, os::LOCALE_SMONTHNAME1 + 2, text, 6), 6);
  EXPECT_STREQ(text, "M\xC3\xA4rz");
  freelocale(latin1);
}

TEST(PosixEraEntry, SpansOfAnyNumbersAreReadWithoutOverflow) {
  struct Case {
    const char* entry;
    long year, month, day;
    bool covered;
  };
  for (Case c :
       {Case{"+:1:2019/05/01:+*:R:%EC%Ey", 2024, 2, 29, true},
        Case{"+:1:2019/05/01:+*:R:%EC%Ey", 2019, 4, 30, false},
        Case{"+:2:1989/01/08:2019/04/30:H:%EC%Ey", 1989, 1, 8, true},
        Case{"-:1:1911/12/31:-*:B:%EC%Ey", 1900, 1, 1, true},
        // Numbers beyond any date: they order as far away, and nothing overflows.
        Case{"+:1:9223372036854775807/99/99:-*:X:%EC", 2024, 2, 29, true},
        Case{"+:1:-9223372036854775807/-99/-99:-9223372036854775808/1/1:X:%EC", 2024, 2, 29, false},
        Case{"+:1:2019/05/01:+*:R:%EC%Ey", 9223372036854775807L, 99, 99, true},
        // Malformed: no span.
        Case{"+:1:2019-05-01:+*:R:%EC", 2024, 2, 29, false},
        Case{"+:1:2019/05/01", 2024, 2, 29, false}, Case{"", 2024, 2, 29, false}}) {
    SCOPED_TRACE(c.entry);
    EXPECT_EQ(os::posix::era_covers(c.entry, c.year, c.month, c.day), c.covered);
  }
}

}  // namespace
