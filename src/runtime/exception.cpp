#include "runtime/exception.h"

#include <algorithm>
#include <cstring>

namespace {

// Each raise takes one object and the process ends after the report; eight cover a failure
// within the report of a failure with room to spare.
Exception pool[8];
int pool_used = 0;

}  // namespace

Exception* new_exception(const char* class_name, std::string_view message) {
  Exception* exception = &pool[std::min(pool_used, 7)];
  if (pool_used < 8) ++pool_used;
  exception->class_name = class_name;
  std::size_t length = std::min(message.size(), sizeof exception->message - 1);
  std::memcpy(exception->message, message.data(), length);
  exception->message[length] = '\0';
  exception->io_code = 0;
  return exception;
}
