// The shell's context from this build's compiled settings: the sign-in library's settings and
// the context handed to the command table.
#pragma once
#include "context/shell_context.hpp"
#include "net/settings.hpp"

namespace halvi::shell {

// web_origin and credential_service of this build.
signin::SigninSettings shell_signin_settings();

// This build's panel address and sign-in settings.
context::ShellContext compiled_shell_context();

}  // namespace halvi::shell
