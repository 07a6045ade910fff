// The blocking halves of the sign-in commands. Each builds its own SigninContext (its own HTTP
// client, the 3 s lock time-out), writes one log line with its outcome and drops the context.
//
// Threads: run on the run time's blocking pool; each blocks for the lock and the HTTP calls.
#pragma once
#include <expected>
#include <filesystem>
#include <string>

#include "net/settings.hpp"
#include "net/signin_error.hpp"

namespace halvi::signin {

// The page's access token becomes the shared record: under the lock, a ticket for the token,
// then the client session for the ticket, stored as a new record. true, or the failure
// ("bad-token" for an empty or blank text, without taking the lock).
std::expected<bool, SigninError> mint_task(const SigninSettings& settings, std::filesystem::path dir,
                                           std::string access);

// A ticket the page holds becomes the shared record (as mint_task without the ticket request;
// "bad-ticket" for an empty or blank text).
std::expected<bool, SigninError> adopt_task(const SigninSettings& settings, std::filesystem::path dir,
                                            std::string ticket);

// Signs out everywhere: true when a stored record was removed, false when there was none.
std::expected<bool, SigninError> forget_task(const SigninSettings& settings, std::filesystem::path dir);

}  // namespace halvi::signin
