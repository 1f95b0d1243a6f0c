// The Win32 headers for the files of this folder, which include this rather than either header:
// the platform header comes first, since <windows.h> defines macros (GetDateFormat,
// GetEnvironmentVariable, ...) that would otherwise rename the platform layer's own names.
#pragma once

#include "platform/platform.h"
// Second, always.
#include <windows.h>
