// The gate and ready commands: the panel page asks the shell to show its window once it has
// painted (gate), or tells it that it is ready. Both answer only the main window on the
// panel's own host. Run at once, on the main thread.
#pragma once
#include <string_view>

#include "framework/invocation.hpp"

namespace halvi::shell {

// Shows the calling window (no focus or raise): null, "gate: not the application's own page",
// or the framework's error for the show.
void halvi_gate_check(framework::Invocation& inv, std::string_view panel_address);
// Null, or "ready: not the application's own page".
void halvi_app_ready_check(framework::Invocation& inv, std::string_view panel_address);

// The dispatcher's entries, with this build's panel address.
void halvi_gate_open(framework::Invocation& inv);
void halvi_gate_show(framework::Invocation& inv);
void halvi_app_ready(framework::Invocation& inv);

}  // namespace halvi::shell
