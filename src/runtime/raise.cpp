#include "runtime/raise.h"

#include "runtime/caller_walk.h"
#include "runtime/process_exit.h"

UnhandledExceptionHook unhandled_exception_hook = nullptr;
const void* stack_top = nullptr;

namespace {

ProtectedRegion* protected_regions = nullptr;

RaisedException raised_stack[8];
int raised_count = 0;

[[noreturn]] void propagate() {
  ProtectedRegion* region = protected_regions;
  if (region != nullptr) {
    protected_regions = region->outer;
    region->clean_up(*region);
    // A clean-up that returns has broken its contract; end the process all the same.
  } else if (unhandled_exception_hook != nullptr) {
    unhandled_exception_hook(raised_stack[raised_count - 1]);
  }
  end_process(217);
}

}  // namespace

RegionGuard::RegionGuard(ProtectedRegion& region) : region_(region) {
  region.outer = protected_regions;
  protected_regions = &region;
}

RegionGuard::~RegionGuard() { protected_regions = region_.outer; }

void raise_exception(Exception* exception, const void* address, const void* frame,
                     bool at_instruction) {
  RaisedException& raised = raised_stack[raised_count < 8 ? raised_count++ : 7];
  raised.exception = exception;
  raised.address = address;
  raised.at_instruction = at_instruction;
  // Frames past the program's entry are not its own; the caller with no frame (the one that
  // started the page) is left out.
  int kept = 0;
  raised.caller_count = walk_callers(address, frame, {.most = 16, .stack_end = stack_top},
                                     [&](const void* caller) { raised.callers[kept++] = caller; });
  propagate();
}

void reraise_exception() { propagate(); }

const RaisedException* current_raised_exception() {
  return raised_count > 0 ? &raised_stack[raised_count - 1] : nullptr;
}

void forget_raised_exception() {
  if (raised_count > 0) --raised_count;
}

void reset_raised_exceptions() {
  protected_regions = nullptr;
  raised_count = 0;
}
