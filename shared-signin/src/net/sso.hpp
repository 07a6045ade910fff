// The two single-sign-on calls of the platform's HTTP interface. Both send the texts they are
// given unchanged (no trimming) and block (see net/http.hpp for the time-outs). A caller that
// holds the device lock refreshes it (`DeviceLock::touch`) before each call.
#pragma once
#include <expected>
#include <string>
#include <string_view>

#include "net/http.hpp"

namespace halvi::signin {

// POST "/api/sso/ticket" with "Authorization: Bearer <access_token>" and {"panel":"sivra-desktop"};
// the reply's "ticket", a string of at least 16 bytes.
std::expected<std::string, ReplyFailure> request_ticket(const HttpClient& client, std::string_view access_token);

struct ClientSession {
  std::string user_id;        // "user"."id", at least one byte
  std::string access_token;   // "token", may be empty
  std::string refresh_token;  // "refreshToken", may be empty
};

// POST "/api/sso/client-session" with {"ticket":"<ticket>"} and no Authorization. The caller
// checks the user id and refresh token when it builds the record (SharedRecord::make).
std::expected<ClientSession, ReplyFailure> exchange_ticket(const HttpClient& client, std::string_view ticket);

}  // namespace halvi::signin
