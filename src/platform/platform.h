// The operating-system calls the program is written against: a subset of Win32, with Win32's
// contracts (results, counts that include the terminating NUL, buffer-size rules), and a few
// calls of the program's own. On Windows the Win32 calls are the real ones; elsewhere
// src/platform/<os>/ supplies stand-ins. System code calls the OS only through this header.
//
// Where each call is defined, in posix/ and win32/ alike unless a second file is named:
// clang-format off
//
//   call                                               posix/               win32/
//   GetStdHandle WriteFile GetConsoleMode              std_handles.cpp
//   GetConsoleOutputCP                                 thread_locale.cpp    std_handles.cpp
//   GetEnvironmentVariableA                            environment.cpp
//   GetLocalTime monotonic_milliseconds                clock.cpp
//   watch_time_zone                                    zone_watch.cpp       clock.cpp
//   GetUserDefaultLCID SetThreadLocale GetThreadLocale locale_service.cpp
//   GetLocaleInfoA date_formats_follow_day             locale_info.cpp      locale_service.cpp
//   GetDateFormatA                                     date_format.cpp      locale_service.cpp
//   ExitProcess prepare_process                        process.cpp
//   read_input                                         read_input.cpp
//   SetUnhandledExceptionFilter context_frame          faults.cpp
//     continue_in reset_floating_point_state           faults.cpp
//   standard_input_listens ... release_pages           connections.cpp      (stubs)
//   memory_room                                        memory_limit.cpp     connections.cpp
//   call_as_outermost read_memory                      frames.cpp
//   read_caller_frame calling_frame                    ../frame_chain/      unwind_frames.cpp (x64)
//   find_source_line                                   line_info.cpp, over ../line_info/
//
// clang-format on
#pragma once

#include <cstddef>
#include <cstdint>

namespace os {

using Handle = std::intptr_t;
using Lcid = std::uint32_t;

constexpr std::int32_t STD_INPUT_HANDLE = -10;
constexpr std::int32_t STD_OUTPUT_HANDLE = -11;
constexpr std::int32_t STD_ERROR_HANDLE = -12;

// What a read without waiting, or with a bound, returns when no byte came.
constexpr long nothing_now = -2;

// The platform's local-time record, field for field.
struct SystemTime {
  std::uint16_t year = 0;
  std::uint16_t month = 0;
  std::uint16_t day_of_week = 0;
  std::uint16_t day = 0;
  std::uint16_t hour = 0;
  std::uint16_t minute = 0;
  std::uint16_t second = 0;
  std::uint16_t milliseconds = 0;
};

// Locale items, by their documented numbers.
constexpr std::uint32_t LOCALE_SDATE = 0x1D;
constexpr std::uint32_t LOCALE_STIME = 0x1E;
constexpr std::uint32_t LOCALE_SSHORTDATE = 0x1F;
constexpr std::uint32_t LOCALE_SLONGDATE = 0x20;
constexpr std::uint32_t LOCALE_ITLZERO = 0x25;
constexpr std::uint32_t LOCALE_S1159 = 0x28;
constexpr std::uint32_t LOCALE_S2359 = 0x29;
constexpr std::uint32_t LOCALE_SDAYNAME1 = 0x2A;          // ..0x30, Monday first
constexpr std::uint32_t LOCALE_SABBREVDAYNAME1 = 0x31;    // ..0x37
constexpr std::uint32_t LOCALE_SMONTHNAME1 = 0x38;        // ..0x43
constexpr std::uint32_t LOCALE_SABBREVMONTHNAME1 = 0x44;  // ..0x4F

constexpr std::uint32_t DATE_USE_ALT_CALENDAR = 4;

// ---- Win32 calls -------------------------------------------------------------------------

Handle GetStdHandle(std::int32_t which);
bool WriteFile(Handle handle, const void* data, std::uint32_t count, std::uint32_t* written);
bool GetConsoleMode(Handle handle, std::uint32_t* mode);
std::uint32_t GetConsoleOutputCP();
// The variable's length when it fits the buffer with its NUL, else the size it needs; 0 when it
// is not set.
std::uint32_t GetEnvironmentVariableA(const char* name, char* buffer, std::uint32_t size);

void GetLocalTime(SystemTime* time);

// Where a stand-in's C library call runs out of memory, it calls the program's new handler
// (std::get_new_handler), as a failed allocation does.

Lcid GetUserDefaultLCID();
bool SetThreadLocale(Lcid lcid);
Lcid GetThreadLocale();
int GetLocaleInfoA(Lcid lcid, std::uint32_t item, char* buffer, int size);
int GetDateFormatA(Lcid lcid, std::uint32_t flags, const SystemTime* date, const char* picture,
                   char* buffer, int size);

// Whether a date format GetLocaleInfoA gave (LOCALE_SSHORTDATE, LOCALE_SLONGDATE) was made for
// the day it was asked on, as where an era writes its years in a way of its own: a process that
// lives past that day asks again. Never on Windows, whose formats name the era, not spell it.
bool date_formats_follow_day();

// The locale service's texts (GetLocaleInfoA, GetDateFormatA) come in UTF-8 on every platform,
// whatever the locale's own character set: the page declares UTF-8. GetLocaleInfoA writes
// nothing into the buffer when it fails, so a text can be read in place of its default.

[[noreturn]] void ExitProcess(std::uint32_t status);

// Processor faults of the calling thread, as Win32 exception codes.
constexpr std::uint32_t EXCEPTION_ACCESS_VIOLATION = 0xC0000005;
constexpr std::uint32_t EXCEPTION_BREAKPOINT = 0x80000003;
constexpr std::uint32_t EXCEPTION_ARRAY_BOUNDS_EXCEEDED = 0xC000008C;
constexpr std::uint32_t EXCEPTION_FLT_DENORMAL_OPERAND = 0xC000008D;
constexpr std::uint32_t EXCEPTION_FLT_DIVIDE_BY_ZERO = 0xC000008E;
constexpr std::uint32_t EXCEPTION_FLT_INEXACT_RESULT = 0xC000008F;
constexpr std::uint32_t EXCEPTION_FLT_INVALID_OPERATION = 0xC0000090;
constexpr std::uint32_t EXCEPTION_FLT_OVERFLOW = 0xC0000091;
constexpr std::uint32_t EXCEPTION_FLT_STACK_CHECK = 0xC0000092;
constexpr std::uint32_t EXCEPTION_FLT_UNDERFLOW = 0xC0000093;
constexpr std::uint32_t EXCEPTION_INT_DIVIDE_BY_ZERO = 0xC0000094;
constexpr std::uint32_t EXCEPTION_INT_OVERFLOW = 0xC0000095;
constexpr std::uint32_t EXCEPTION_PRIV_INSTRUCTION = 0xC0000096;
constexpr std::uint32_t EXCEPTION_ILLEGAL_INSTRUCTION = 0xC000001D;
constexpr std::uint32_t EXCEPTION_STACK_OVERFLOW = 0xC00000FD;
constexpr std::uint32_t STATUS_CONTROL_C_EXIT = 0xC000013A;

struct FaultRecord {
  std::uint32_t ExceptionCode;
  const void* ExceptionAddress;  // the faulting instruction
};
struct Context;  // the processor state of the faulting thread, as the platform keeps it
struct ExceptionPointers {
  FaultRecord* ExceptionRecord;
  Context* ContextRecord;
};

constexpr std::int32_t EXCEPTION_CONTINUE_EXECUTION = -1;
constexpr std::int32_t EXCEPTION_CONTINUE_SEARCH = 0;
using TopLevelExceptionFilter = std::int32_t (*)(ExceptionPointers* pointers);

// Null removes the filter. Returns the previous one.
TopLevelExceptionFilter SetUnhandledExceptionFilter(TopLevelExceptionFilter filter);

// ---- The program's own calls ---------------------------------------------------------------

// Called first thing at process entry: makes the standard descriptors and broken pipes behave
// as the Win32 calls above promise. Nothing on Windows.
void prepare_process();

// Bytes read from an input handle, waiting at most timeout_ms for the first: > 0; 0 at its end;
// nothing_now when none came in time; -1 when it failed.
long read_input(Handle handle, void* buffer, std::uint32_t size, int timeout_ms);

// A clock for bounds on waiting: milliseconds from an arbitrary start, never going back.
std::int64_t monotonic_milliseconds();
// For a process that lives long: from now on, local time follows the system's time zone as it
// changes. One that answers a single request never calls it, and pays nothing for it.
void watch_time_zone();

// What a filter does with the context it was given: the frame of the faulting routine, and
// making the faulting context continue in a function as if the faulting instruction had called
// it (on reserved stack space when the fault is a stack overflow).
const void* context_frame(const Context* context);
using FaultContinuation = void (*)(std::uint32_t code, const void* address, const void* frame);
void continue_in(Context* context, FaultContinuation target, std::uint32_t code,
                 const void* address, const void* frame);
void reset_floating_point_state(Context* context);

// Calls the routine with no caller frame, so that walks along the frame chain end at it.
void call_as_outermost(void (*routine)());

// Copies memory that may not be readable; false instead of a fault.
bool read_memory(const void* address, void* buffer, std::size_t size);

// A frame is the frame-pointer value of a running routine. Its caller: the caller's frame and
// the return address into the caller.
struct CallerFrame {
  const void* frame;
  const void* return_address;
};
// The caller of the routine that runs `address` in `frame`; false when that frame cannot be
// read (a damaged chain, a routine without a frame). Never faults.
bool read_caller_frame(const void* address, const void* frame, CallerFrame& caller);
// Called from a routine: the frame of that routine's caller.
[[gnu::noinline]] const void* calling_frame();

// The line information of one routine of the program, from the executable's own line table.
struct SourceLine {
  bool in_routine;    // false: the address lies outside the routine (and the rest is empty)
  char file[128];     // the bare name of the routine's source file
  std::int32_t line;  // the last line that starts before the address; 0 when none does
};
// False when the line information cannot be read. Allocates nothing; safe after a fault.
bool find_source_line(void (*routine)(), const void* address, SourceLine& result);

// Connections of a FastCGI responder, which a process manager starts with a listening socket
// as its standard input. On Windows the program stays a CGI program: never a listener there.
// Every socket is non-blocking: no call here waits for a client, except wait_for_events and,
// up to its bound, wait_for_output.
bool standard_input_listens();
// Readies the listener, opens the event queue and turns SIGTERM, SIGINT, SIGHUP and SIGQUIT
// into stop_requested(), seen at the next wait. False when any of it fails. The kernel's buffers
// of every connection are sized to hold `answer_room` bytes: an answer of that size fits whole
// once its client has taken the one before, and a client that never reads ties no more.
bool start_serving(Handle listener, std::uint32_t answer_room);
// How many connections the descriptor limit leaves room for.
int connection_limit();
// The bytes of memory the process may still take before a limit stops it (its memory group's,
// or every group's above it, or its address space's; -1 when there is no limit), and how many
// processes share that room: those in its own memory group (itself alone for its address
// space's).
struct MemoryRoom {
  std::int64_t available;
  int processes;
};
MemoryRoom memory_room();
constexpr Handle no_connection = -1;    // none is waiting (or another process took it)
constexpr Handle out_of_handles = -2;   // the process or the system has no descriptor left
constexpr Handle listener_failed = -3;  // the listener takes no connection any more
// Never waits for a connection, whatever another process sharing the listener does to it.
Handle accept_connection(Handle listener);
// What the kernel's memory for one connection comes to: `base` for its structures, `buffers` at
// most besides for what its buffers hold, as start_serving sizes them.
struct ConnectionMemory {
  std::int64_t base;
  std::int64_t buffers;
};
ConnectionMemory connection_memory();
// Whether a connection waits to be accepted now, without taking it.
bool connection_waiting(Handle listener);
// Bytes read: > 0; 0 at the connection's end; nothing_now when none are there yet; -1 when it
// failed.
long read_connection(Handle connection, void* buffer, std::uint32_t size);
// Bytes sent, 0 when the connection takes none now; -1 when it failed.
long send_connection(Handle connection, const void* data, std::uint32_t size);
// The bytes sent on the connection that its client has not taken yet; -1 when it cannot say.
long unsent_output(Handle connection);
void close_connection(Handle connection);
// The event queue: each handle watched for one kind of readiness, reported by its token.
// `progress`: the client took some output or sent more, reported once each time (a connection
// held back costs nothing while its client does nothing).
enum class Interest { accept, input, output, progress };
bool watch(Handle handle, std::uint32_t token, Interest interest);
bool rewatch(Handle handle, std::uint32_t token, Interest interest);
void unwatch(Handle handle);
// A ready handle: its token, and whether it has hung up or failed (a listener shut down gives
// no connection, and stays ready).
struct Event {
  std::uint32_t token;
  bool hung_up;
};
// Waits up to timeout_ms (-1: no bound) and fills events with the ready handles: their count,
// 0 when the time ran out or a stop signal came, -1 when the queue failed.
int wait_for_events(Event* events, int capacity, int timeout_ms);
bool stop_requested();
// Waits up to timeout_ms until the connection takes output; false when it does not. Only on
// the way out of the process: the responder's loop never waits but in wait_for_events.
bool wait_for_output(Handle connection, int timeout_ms);
// Zeroed memory straight from the system, in whole pages that release_pages gives back to it
// (a heap may keep what it frees); null when there is none.
void* allocate_pages(std::size_t size);
void release_pages(void* pages, std::size_t size);

}  // namespace os
