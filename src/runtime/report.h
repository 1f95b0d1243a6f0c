// The report written when an exception leaves the program.
#pragma once

#include "runtime/raise.h"

void report_unhandled_exception(const RaisedException& raised);
