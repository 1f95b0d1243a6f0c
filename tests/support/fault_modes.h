// The fault program's failures and the class and message each one's report names: one table
// for every test that runs them, as a CGI program or inside a FastCGI request.
#pragma once

struct FaultMode {
  const char* mode;
  const char* class_and_message;
};

inline constexpr FaultMode fault_modes[] = {
    {"null-read", "EAccessViolation : Access violation"},
    {"divide", "EDivByZero : Division by zero"},
    {"illegal", "EAccessViolation : Access violation"},
    {"overflow", "Exception : Unknown Run-Time error : 202"},
    {"convert-error", "EConvertError : Illegal character in format string"},
    {"out-of-memory", "EOutOfMemory : Out of memory"},
};
