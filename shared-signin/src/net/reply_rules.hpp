// The rules both HTTP back ends (libcurl, WinHTTP) judge requests and replies by, kept in one
// place so the platforms cannot drift apart. Internal to the sign-in library.
#pragma once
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

// The body read in full: its JSON value, or BadReply when it is not JSON (white space only
// around the value; a byte order mark or NUL is none).
std::expected<nlohmann::json, ReplyFailure> parse_reply_body(std::string_view body);

}  // namespace halvi::signin
