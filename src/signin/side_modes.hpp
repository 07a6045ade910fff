// The command-line sign-in modes: report whether a shared sign-in is stored, or sign out of
// every desktop shell on this computer, with one line and an exit code, and no window. Both
// work also when the shared sign-in is switched off.
//
//   state     "shared sign-in: signed in" / "shared sign-in: signed out"          (out, 0)
//   sign-out  "shared sign-in: signed out (record removed)" / "(no record)"       (out, 0)
//             "shared sign-in: sign-out failed (WORD)"                            (err, 2)
//
// Threads: the main thread, before any window, event loop or command task exists.
#pragma once
#include <iosfwd>

#include "net/settings.hpp"

namespace halvi::signin {

enum class SigninSideMode { state, sign_out };

// Prints the mode's line (and flushes it); answers the exit code.
int run_signin_side_mode(SigninSideMode mode, const SigninSettings& settings, std::ostream& out, std::ostream& err);

}  // namespace halvi::signin
