// The page as a Go programmer would serve it with the standard library's FastCGI responder, on
// the socket spawn-fcgi hands over as standard input. Go keeps no locale data, so the locale's
// date format is read once at start from the C library and turned into a Go layout; each request
// then formats the time in Go alone, as the other peers print it ("%x %H:%M:%S").
package main

/*
#include <langinfo.h>
#include <locale.h>
static const char* date_format(void) {
	setlocale(LC_TIME, "");
	return nl_langinfo(D_FMT);
}
*/
import "C"

import (
	"fmt"
	"io"
	"net/http"
	"net/http/fcgi"
	"os"
	"strings"
	"time"
)

const beforeDate = "<html>\r\n<head>\r\n" +
	"<meta content=\"text/html; charset=utf-8\" http-equiv=\"Content-Type\">\r\n" +
	"<meta http-equiv=\"refresh\" content=\"5\">\r\n" +
	"<title>HTML CGI Demo2</title>\r\n</head>\r\n<body>\r\n" +
	"**********************************************************************************\r\n" +
	" <h1>Welcome to OpenSSL & Velnor4 CGI scripts</h1>\r\n" +
	"**********************************************************************************\r\n" +
	"<br>\r\nHello, CGI Velnor world!\r\n<br>\r\n"
const afterDate = "\r\n</body>\r\n</html>\r\n"

// layout turns a strftime date format into a Go layout, with the time on the 24-hour clock. It
// knows the conversions the measured locales use, and refuses literal letters and digits, which
// Go would read as parts of the layout.
func layout(format string) (string, error) {
	var out strings.Builder
	for i := 0; i < len(format); i++ {
		c := format[i]
		if c != '%' {
			if c < 0x80 && (c >= '0' && c <= '9' || c|0x20 >= 'a' && c|0x20 <= 'z') {
				return "", fmt.Errorf("literal %q in %q", c, format)
			}
			out.WriteByte(c)
			continue
		}
		if i++; i == len(format) {
			return "", fmt.Errorf("%q ends in a lone %%", format)
		}
		switch format[i] {
		case 'd':
			out.WriteString("02")
		case 'e':
			out.WriteString("_2")
		case 'm':
			out.WriteString("01")
		case 'y':
			out.WriteString("06")
		case 'Y':
			out.WriteString("2006")
		default:
			return "", fmt.Errorf("conversion %%%c in %q", format[i], format)
		}
	}
	return out.String() + " 15:04:05", nil
}

func main() {
	dateLayout, err := layout(C.GoString(C.date_format()))
	if err != nil {
		fmt.Fprintln(os.Stderr, "go-peer:", err)
		os.Exit(1)
	}
	page := http.HandlerFunc(func(w http.ResponseWriter, r *http.Request) {
		w.Header().Set("content-type", "text/html")
		io.WriteString(w, beforeDate)
		io.WriteString(w, time.Now().Format(dateLayout))
		io.WriteString(w, afterDate)
	})
	if err := fcgi.Serve(nil, page); err != nil {
		fmt.Fprintln(os.Stderr, "go-peer:", err)
		os.Exit(1)
	}
}
