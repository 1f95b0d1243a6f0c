#include "runtime/cgi_request.h"

#include <algorithm>
#include <string_view>

#include "platform/platform.h"

constinit bool head_request = false;
constinit bool request_body_unread = true;

void read_request_method() {
  char method[8];
  const std::uint32_t length = os::GetEnvironmentVariableA("REQUEST_METHOD", method, sizeof method);
  head_request = length < sizeof method && std::string_view(method, length) == "HEAD";
}

namespace {

bool is_set(const char* name) {
  char value[1];
  return os::GetEnvironmentVariableA(name, value, sizeof value) > 0;
}

// The body's length: CONTENT_LENGTH as RFC 3875 writes it, decimal digits, nothing else; 0 when
// it is not a number or is too large to count. Without one, a body sent in chunks (the request
// passed on with its Transfer-Encoding, as Apache's mod_cgid does) runs to the end of the input;
// any other request has none.
std::uint64_t content_length() {
  char digits[24];
  const std::uint32_t length = os::GetEnvironmentVariableA("CONTENT_LENGTH", digits, sizeof digits);
  if (length == 0) return is_set("HTTP_TRANSFER_ENCODING") ? UINT64_MAX : 0;
  if (length >= sizeof digits) return 0;
  std::uint64_t value = 0;
  for (std::uint32_t i = 0; i < length; ++i) {
    if (digits[i] < '0' || digits[i] > '9' || value > (UINT64_MAX - 9) / 10) return 0;
    value = value * 10 + static_cast<std::uint64_t>(digits[i] - '0');
  }
  return value;
}

}  // namespace

void discard_request_body() {
  if (!request_body_unread) return;
  request_body_unread = false;
  std::uint64_t left = content_length();
  if (left == 0) return;
  const os::Handle input = os::GetStdHandle(os::STD_INPUT_HANDLE);
  const std::int64_t end = os::monotonic_milliseconds() + request_body_wait_ms;
  char buffer[4096];
  while (left > 0) {
    const std::int64_t wait = end - os::monotonic_milliseconds();
    if (wait <= 0) return;
    const long got = os::read_input(
        input, buffer, static_cast<std::uint32_t>(std::min<std::uint64_t>(left, sizeof buffer)),
        static_cast<int>(wait));
    if (got <= 0) return;  // its end, a failure, or no more in time
    left -= static_cast<std::uint64_t>(got);
  }
}
