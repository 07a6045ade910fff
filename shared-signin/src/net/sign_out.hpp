// Ending the shared sign-in for every shell on this computer, the switch that turns the shared
// sign-in off, and the process-wide stamp of the last sign-out this process has acted on.
#pragma once
#include <atomic>
#include <cstdint>
#include <expected>

#include "net/context.hpp"
#include "net/signin_error.hpp"

namespace halvi::signin {

// Under the device lock: asks the platform to end every session of the stored refresh token
// (POST "/api/auth/logout" {"everywhere":true,"refreshToken":...}, reply ignored, an unreachable
// platform too), deletes the stored record and writes a new stamp into "signed-out-at": the
// larger of now and one more than the old stamp (now when the old one is the largest value), so
// every running shell notices. true when a valid record existed.
// Fails only with "busy" (lock not taken; nothing touched) or "no-vault" (the store could not
// be read, or the entry not deleted; no marker written). Blocks; writes no log line.
std::expected<bool, SigninError> sign_out_everywhere(const SigninContext& ctx);

// false only when HALVI_SHARED_SIGNIN, trimmed of Unicode White_Space, is exactly "0"
// (unset or not UTF-8: true). Read afresh at every call.
bool shared_signin_enabled();

// The newest signed-out stamp this process has acted on or started from; 0 at start. Written
// only by exchange, read by load.
extern std::atomic<std::int64_t> last_signed_out_seen;

}  // namespace halvi::signin
