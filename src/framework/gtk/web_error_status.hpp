// WebKitGTK's load errors mapped onto WebView2's web-error status numbering, so that the
// error-page rule "14 shows nothing" holds on this backend too.
#pragma once
#include <glib.h>

#include "framework/window.hpp"

namespace halvi::framework::gtk {

// From the error that "load-failed" carries (domain and code).
WebErrorStatus web_error_status_from_load_error(GQuark domain, int code);

// From the certificate flags that "load-failed-with-tls-errors" carries.
WebErrorStatus web_error_status_from_tls_flags(unsigned flags);

}  // namespace halvi::framework::gtk
