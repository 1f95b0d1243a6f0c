#include "page/response.h"

#include "datetime/clock.h"
#include "datetime/format_date_time.h"
#include "datetime/load_locale_format.h"
#include "runtime/cgi_request.h"
#include "runtime/check_io.h"
#include "runtime/raise.h"
#include "runtime/text_stream.h"

namespace {

// The page's one temporary, released by the region's clean-up when a failure leaves the page.
// The text is held in place, so the release frees nothing: the region keeps the page's shape
// (every temporary released on every way out), not a resource.
struct PageRegion : ProtectedRegion {
  ShortText date_line;
};

void release_date_line(ProtectedRegion& region) {
  static_cast<PageRegion&>(region).date_line.clear();
  reraise_exception();
}

}  // namespace

// One page line per source line, so that a failure report names the line that failed. Each
// line goes out at its line end.
#define PAGE_LINE(text)                 \
  write_text(0, standard_output, text); \
  check_io();                           \
  end_line(standard_output);            \
  check_io()

void write_response() {
  PageRegion region;
  region.clean_up = release_date_line;
  RegionGuard guard(region);

  PAGE_LINE("content-type: text/html");
  PAGE_LINE("");
  if (head_request) return;  // the header block alone, as a HEAD request asks
  PAGE_LINE("<html>");
  PAGE_LINE("<head>");
  PAGE_LINE("<meta content=\"text/html; charset=utf-8\" http-equiv=\"Content-Type\">");
  PAGE_LINE("<meta http-equiv=\"refresh\" content=\"5\">");
  PAGE_LINE("<title>HTML CGI Demo2</title>");
  PAGE_LINE("</head>");
  PAGE_LINE("<body>");
  PAGE_LINE("**********************************************************************************");
  PAGE_LINE(" <h1>Welcome to OpenSSL & Velnor4 CGI scripts</h1>");
  PAGE_LINE("**********************************************************************************");
  PAGE_LINE("<br>");
  PAGE_LINE("Hello, CGI Velnor world!");
  PAGE_LINE("<br>");
  const DateTimeValue now = current_date_time();
  keep_locale_format_for(now);
  region.date_line = date_time_text(now, default_locale_format);
  PAGE_LINE(region.date_line);
  PAGE_LINE("</body>");
  PAGE_LINE("</html>");
}
