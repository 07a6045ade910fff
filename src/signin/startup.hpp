// The start-up sign-in hand-off: with a valid shared record, the session is renewed (the
// rotated refresh token stored for every shell) and the main window opens the single-sign-on
// session address carrying a fresh ticket, so the panel starts signed in. Otherwise the window
// opens the StartAddress and the panel signs in itself. Each run writes one log line.
//
// Threads: a thread of its own, started by the setup step before it builds the main window,
// which waits hidden for the address. Blocks for at most the 3 s lock wait and two requests (each bounded by the sign-in client's
// time-outs).
#pragma once
#include <expected>
#include <string>
#include <string_view>

#include "net/http.hpp"
#include "net/settings.hpp"

namespace halvi::signin {

// How the hand-off ended when it handed no ticket over.
enum class StartOutcome {
  NoRecord,  // "no-record": no valid shared record stored
  Refused,   // "refused": the platform refused the refresh or the ticket; the record is deleted
  Offline,   // "offline": any other failure of the refresh or the ticket request
  Busy,      // "busy": the device lock was not taken in time
  NoVault,   // "no-vault": the store failed, or the renewed record could not be formed or stored
};

std::string_view start_outcome_word(StartOutcome outcome);

struct RenewedSession {
  std::string access_token;
  std::string refresh_token;
};

// POST "/api/auth/refresh" {"refreshToken":...}: the new access and refresh tokens ("token",
// "refreshToken", both strings). Refused on 401/403, Offline for anything else.
std::expected<RenewedSession, StartOutcome> refresh_session(const HttpClient& client, std::string_view refresh_token);

// The address for the main window: the session address after a ticket hand-off, else
// start_address unchanged. Sets last_signed_out_seen to the marker's stamp (unless switched
// off), so a sign-out from before this start is never acted on.
std::string startup_signin_handoff(const SigninSettings& settings, const std::string& start_address);

}  // namespace halvi::signin
