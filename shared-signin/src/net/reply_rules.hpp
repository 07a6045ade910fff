// The rules both HTTP back ends (libcurl, WinHTTP) judge requests and replies by, kept in one
// place so the platforms cannot drift apart. Internal to the sign-in library.
#pragma once
#include <chrono>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

#include "net/http.hpp"

namespace halvi::signin {

// A header value may hold visible ASCII, spaces, tabs and obs-text, nothing else.
bool valid_header_value(std::string_view value);

// How a final status fails the call before its body is read: 401/403 Refused, anything
// outside 200-299 Unavailable; none for a success status.
std::optional<ReplyFailure> status_failure(long status);

// Limits for the steps of sending a request, for a client with no overall deadline of its own
// (WinHTTP limits name lookup, connecting, each send and each receive apart). Within `left`,
// what remains of the request time-out: lookup and connecting share `connect_timeout` (halves;
// as in libcurl, that limit covers both), at most half of `left`; sending and receiving (the
// TLS handshake) share the rest (halves). The four never add up to more than `left`, so sending,
// connecting included, ends by the deadline. None when `left` is too short to give each step
// at least 1 ms (0 would mean "no limit" to WinHTTP).
struct RequestStepLimits {
  std::chrono::milliseconds resolve, connect, send, receive;
};
std::optional<RequestStepLimits> request_step_limits(std::chrono::milliseconds left,
                                                     std::chrono::milliseconds connect_timeout);

// The body read in full: its JSON value, or BadReply when it is not JSON (white space only
// around the value; a byte order mark or NUL is none).
std::expected<nlohmann::json, ReplyFailure> parse_reply_body(std::string_view body);

}  // namespace halvi::signin
