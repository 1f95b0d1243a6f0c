// Runs code that may raise and reports what it raised. A raise never returns, so the capture
// region's clean-up jumps back here; the code under test keeps only trivially destructible state
// on the stack between the raise and this point.
#pragma once

#include <setjmp.h>

#include <optional>
#include <string>

#include "runtime/raise.h"

struct Raised {
  std::string class_name;
  std::string message;
  const void* address;
  int caller_count;
};

namespace capture_detail {
struct CaptureRegion : ProtectedRegion {
  sigjmp_buf back;
};
inline void jump_back(ProtectedRegion& region) {
  siglongjmp(static_cast<CaptureRegion&>(region).back, 1);
}
}  // namespace capture_detail

template <typename Function>
std::optional<Raised> capture_raise(Function&& function) {
  capture_detail::CaptureRegion region;
  region.clean_up = capture_detail::jump_back;
  if (sigsetjmp(region.back, 0) == 0) {
    RegionGuard guard(region);
    function();
    return std::nullopt;
  }
  const RaisedException& raised = *current_raised_exception();
  Raised result{raised.exception->class_name, raised.exception->message, raised.address,
                raised.caller_count};
  forget_raised_exception();
  return result;
}
