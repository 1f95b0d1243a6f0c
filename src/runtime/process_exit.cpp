#include "runtime/process_exit.h"

#include "platform/platform.h"
#include "runtime/cgi_request.h"
#include "runtime/fatal_error.h"
#include "runtime/report.h"
#include "runtime/text_stream.h"

std::int32_t exit_code = 0;
void (*exit_finalisation)() = nullptr;

void end_process(std::int32_t status) {
  exit_code = status;
  exit_sequence();
}

void exit_sequence() {
  // Of the start-up steps, only a responder's request needs finishing; the process's memory
  // goes with it.
  if (void (*finalisation)() = exit_finalisation) {
    exit_finalisation = nullptr;  // once, even if it fails in its turn
    finalisation();
  }
  if (fatal_address != nullptr) report_fatal_error();
  flush_standard_streams();  // a failure here leaves the status as it is
  discard_request_body();    // so that the server's connection is not reset under the page
  os::SetUnhandledExceptionFilter(nullptr);
  os::ExitProcess(static_cast<std::uint32_t>(exit_code));
}
