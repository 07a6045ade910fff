// What the sign-in commands take from the shell: the sign-in library's settings, this build's
// panel address and the own-page test. The shell sets them once at start, before any window
// exists; until then every guarded command answers "no".
//
// Threads: set on the main thread before the first command; read from any thread.
#pragma once
#include <string>
#include <string_view>

#include "framework/invocation.hpp"
#include "net/settings.hpp"

namespace halvi::signin {

using OwnPageTest = bool (*)(const framework::CallerWindow& caller, std::string_view panel_address);

struct CommandSettings {
  SigninSettings signin;
  std::string panel_address;        // the built-in panel address (a setting)
  OwnPageTest own_page = nullptr;   // the shell's own-page test
};

void set_command_settings(CommandSettings settings);
CommandSettings command_settings();

// The own-page test with these settings; false when no test was given.
bool passes_own_page(const CommandSettings& settings, const framework::CallerWindow& caller);

}  // namespace halvi::signin
