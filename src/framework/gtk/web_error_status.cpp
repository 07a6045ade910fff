/*
 * Translates the errors of a failed load into one set of status numbers. A load error is sorted
 * first by its domain and then by its code, through one function for each domain that needs
 * detail. Certificate flags take a separate path, because several can be set at once and one has
 * to be chosen. Whatever isn't recognised as a load error becomes unknown, while unrecognised
 * certificate trouble becomes an invalid certificate.
 */
#include "framework/gtk/web_error_status.hpp"

#include <gio/gio.h>
#include <webkit2/webkit2.h>

#include <string_view>

namespace halvi::framework::gtk {
namespace {

// WebView2's numbering.
enum Status : WebErrorStatus {
  unknown = 0,
  certificate_common_name_is_incorrect = 1,
  certificate_expired = 2,
  client_certificate_contains_errors = 3,
  certificate_revoked = 4,
  certificate_is_invalid = 5,
  server_unreachable = 6,
  timeout = 7,
  error_http_invalid_server_response = 8,
  connection_aborted = 9,
  connection_reset = 10,
  disconnected = 11,
  cannot_connect = 12,
  host_name_not_resolved = 13,
  operation_canceled = 14,
  redirect_failed = 15,
  unexpected_error = 16,
  valid_authentication_credentials_required = 17,
  valid_proxy_authentication_required = 18,
};

// libsoup 2's transport status codes, which WebKit passes on as the code of this domain.
WebErrorStatus from_soup_status(int code) {
  switch (code) {
    case 1: return operation_canceled;           // SOUP_STATUS_CANCELLED
    case 2: return host_name_not_resolved;       // CANT_RESOLVE
    case 3: return host_name_not_resolved;       // CANT_RESOLVE_PROXY
    case 4: return cannot_connect;               // CANT_CONNECT
    case 5: return cannot_connect;               // CANT_CONNECT_PROXY
    case 6: return certificate_is_invalid;       // SSL_FAILED
    case 7: return connection_aborted;           // IO_ERROR
    case 8: return error_http_invalid_server_response;  // MALFORMED
    case 10: return redirect_failed;             // TOO_MANY_REDIRECTS
    case 11: return certificate_is_invalid;      // TLS_FAILED
    // These two are HTTP statuses, not transport codes, and share the number range with the ones
    // above.
    case 401: return valid_authentication_credentials_required;
    case 407: return valid_proxy_authentication_required;
    default: return unknown;
  }
}

WebErrorStatus from_io_error(int code) {
  switch (code) {
    case G_IO_ERROR_CANCELLED: return operation_canceled;
    case G_IO_ERROR_CONNECTION_REFUSED: return cannot_connect;
    case G_IO_ERROR_TIMED_OUT: return timeout;
    case G_IO_ERROR_HOST_UNREACHABLE: return server_unreachable;
    case G_IO_ERROR_NETWORK_UNREACHABLE: return disconnected;
    case G_IO_ERROR_NOT_CONNECTED: return disconnected;
    case G_IO_ERROR_CONNECTION_CLOSED: return connection_reset;
    case G_IO_ERROR_PROXY_NEED_AUTH: return valid_proxy_authentication_required;
    case G_IO_ERROR_PROXY_FAILED:
    case G_IO_ERROR_PROXY_NOT_ALLOWED: return cannot_connect;
    default: return unknown;
  }
}

WebErrorStatus from_tls_error(int code) {
  switch (code) {
    case G_TLS_ERROR_CERTIFICATE_REQUIRED: return client_certificate_contains_errors;
    case G_TLS_ERROR_BAD_CERTIFICATE: return certificate_is_invalid;
    case G_TLS_ERROR_EOF: return connection_aborted;
    // Other TLS failures, a failed handshake among them, are reported as a bad certificate as
    // well.
    default: return certificate_is_invalid;
  }
}

WebErrorStatus from_webkit_network_error(int code) {
  switch (code) {
    case WEBKIT_NETWORK_ERROR_CANCELLED: return operation_canceled;
    case WEBKIT_NETWORK_ERROR_TRANSPORT: return connection_aborted;
    case WEBKIT_NETWORK_ERROR_FAILED: return unexpected_error;
    default: return unknown;  // unknown protocol, missing file
  }
}

// Most of these are loads that were stopped on purpose, so they count as cancelled rather than as
// a network failure.
WebErrorStatus from_webkit_policy_error(int code) {
  switch (code) {
    // A navigation that became a download, or that a policy decision stopped or replaced.
    case WEBKIT_POLICY_ERROR_FAILED:
    case WEBKIT_POLICY_ERROR_CANNOT_SHOW_MIME_TYPE:
    case WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE: return operation_canceled;
    case WEBKIT_POLICY_ERROR_CANNOT_USE_RESTRICTED_PORT: return cannot_connect;
    default: return unknown;  // an address no one can show
  }
}

}  // namespace

WebErrorStatus web_error_status_from_load_error(GQuark domain, int code) {
  const char* name = g_quark_to_string(domain);
  // A quark of 0 has no name, and a string_view must not be built from null.
  std::string_view domain_name = name ? name : "";
  // The domains are quarks obtained at run time, not constants, hence comparisons instead of a
  // switch.
  if (domain == WEBKIT_NETWORK_ERROR) return from_webkit_network_error(code);
  if (domain == WEBKIT_POLICY_ERROR) return from_webkit_policy_error(code);
  if (domain == WEBKIT_DOWNLOAD_ERROR) return operation_canceled;
  if (domain == G_IO_ERROR) return from_io_error(code);
  if (domain == G_RESOLVER_ERROR) return host_name_not_resolved;
  if (domain == G_TLS_ERROR) return from_tls_error(code);
  // Matched by name, which needs no libsoup header or symbol here.
  if (domain_name == "soup-http-error-quark") return from_soup_status(code);
  return unknown;
}

WebErrorStatus web_error_status_from_tls_flags(unsigned flags) {
  // The first match wins, so a revoked certificate that has also expired gives 4, and an expired
  // one for the wrong host gives 2. An unknown issuer, or no flag at all, ends at 5.
  if (flags & G_TLS_CERTIFICATE_REVOKED) return certificate_revoked;
  if (flags & (G_TLS_CERTIFICATE_EXPIRED | G_TLS_CERTIFICATE_NOT_ACTIVATED)) return certificate_expired;
  if (flags & G_TLS_CERTIFICATE_BAD_IDENTITY) return certificate_common_name_is_incorrect;
  return certificate_is_invalid;
}

}  // namespace halvi::framework::gtk
