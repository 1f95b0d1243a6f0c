/*
 * Maps a processor fault to a runtime error code through a table and redirects the faulting
 * context into the fatal-error path. The raise runs only after the filter has returned, in that
 * changed context. An integer division by zero, for instance, becomes 200 and is later raised as
 * "EDivByZero".
 */
#include "runtime/fault_filter.h"

#include "runtime/fatal_error.h"

namespace {

struct FaultRow {
  std::uint32_t exception_code;
  std::uint16_t runtime_error;
  bool reset_floating_point;
};

constexpr FaultRow faults[] = {
    {os::EXCEPTION_ACCESS_VIOLATION, 216, true},
    {os::EXCEPTION_ILLEGAL_INSTRUCTION, 216, true},
    {os::EXCEPTION_ARRAY_BOUNDS_EXCEEDED, 201, false},
    {os::EXCEPTION_FLT_DENORMAL_OPERAND, 206, true},
    {os::EXCEPTION_FLT_DIVIDE_BY_ZERO, 200, true},
    {os::EXCEPTION_FLT_INEXACT_RESULT, 207, true},
    {os::EXCEPTION_FLT_INVALID_OPERATION, 207, true},
    {os::EXCEPTION_FLT_OVERFLOW, 205, true},
    {os::EXCEPTION_FLT_STACK_CHECK, 207, true},
    {os::EXCEPTION_FLT_UNDERFLOW, 206, true},
    {os::EXCEPTION_INT_DIVIDE_BY_ZERO, 200, true},
    {os::EXCEPTION_INT_OVERFLOW, 215, false},
    {os::EXCEPTION_PRIV_INSTRUCTION, 218, false},
    {os::EXCEPTION_STACK_OVERFLOW, 202, false},
    {os::STATUS_CONTROL_C_EXIT, 217, true},
};

FaultRow classify(std::uint32_t exception_code) {
  for (const FaultRow& row : faults)
    if (row.exception_code == exception_code) return row;
  // Any other error code (both top bits set) is 217; anything else 255.
  bool error = (exception_code & 0xC0000000u) == 0xC0000000u;
  // 0xC0000006, with no row of its own, has both top bits set and gives 217; 0x80000003 has only
  // one of them and gives 255.
  return {exception_code, static_cast<std::uint16_t>(error ? 217 : 255), true};
}

}  // namespace

std::int32_t os_fault_filter(os::ExceptionPointers* pointers) {
  const os::FaultRecord& record = *pointers->ExceptionRecord;
  FaultRow fault = classify(record.ExceptionCode);
  if (fault.reset_floating_point) os::reset_floating_point_state(pointers->ContextRecord);
  os::continue_in(pointers->ContextRecord, raise_processor_fault, fault.runtime_error,
                  record.ExceptionAddress, os::context_frame(pointers->ContextRecord));
  // Resumes the thread from the context changed above, so it enters raise_processor_fault instead
  // of repeating the faulting instruction.
  return os::EXCEPTION_CONTINUE_EXECUTION;
}
