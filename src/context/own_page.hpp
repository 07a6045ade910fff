// The own-page test that guards the gate, ready and sign-in commands: the calling window is
// the main window and shows an "https" page on the panel's host. Port, path, query, fragment
// and user information are not compared.
#pragma once
#include <string_view>

#include "framework/invocation.hpp"

namespace halvi::context {

inline constexpr std::string_view main_window_label = "main";

// panel_address: the built-in panel address of this build (a setting), not the address the
// main window actually opened.
bool is_own_page(const framework::CallerWindow& caller, std::string_view panel_address);

}  // namespace halvi::context
