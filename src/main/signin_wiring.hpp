// The shell's side of the shared sign-in: the sign-in library's settings from this build's
// compiled defaults, and the settings of the sign-in commands (with the own-page test).
#pragma once
#include "net/settings.hpp"

namespace halvi::shell {

// web_origin and credential_service of this build.
signin::SigninSettings shell_signin_settings();

// Gives the sign-in commands this build's settings, panel address and own-page test. Called
// once by the setup step, before any window exists.
void install_signin_command_settings();

}  // namespace halvi::shell
