#include "datetime/load_locale_format.h"
#include "page/response.h"
#include "platform/platform.h"
#include "runtime/raise.h"
#include "runtime/report.h"
#include "runtime/text_stream.h"

int main() {
  os::prepare_process();
  init_standard_streams();
  io_result = 0;
  unhandled_exception_hook = report_unhandled_exception;
  load_locale_format();
  write_response();
  end_process(0);
}
