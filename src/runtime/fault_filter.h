#pragma once

#include <cstdint>

#include "platform/platform.h"

// Turns a processor fault of the main thread into a fatal runtime error: the faulting context
// continues in raise_processor_fault as if the faulting instruction had called it.
std::int32_t os_fault_filter(os::ExceptionPointers* pointers);
