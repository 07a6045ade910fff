// What the shell's command groups take from the shell: this build's panel address and the
// sign-in library's settings. The start-up builds one from the compiled settings and hands it
// to the command table; tests build their own. Nothing here is process-global.
#pragma once
#include <string>

#include "net/settings.hpp"

namespace halvi::context {

struct ShellContext {
  std::string panel_address;     // the built-in panel address (a setting), not the address opened
  signin::SigninSettings signin;
};

}  // namespace halvi::context
