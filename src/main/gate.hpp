// The gate and ready commands: the panel page asks the shell to show its window once it has
// painted (gate), or tells it that it is ready. Both answer only the main window on the
// panel's own host. Run at once, on the main thread.
#pragma once
#include <string_view>

#include "framework/invocation.hpp"

namespace halvi::shell {

// halvi_gate_open and halvi_gate_show: shows the calling window (no focus or raise): null,
// "gate: not the application's own page", or the framework's error for the show.
void halvi_gate_open(framework::Invocation& inv, std::string_view panel_address);
// Null, or "ready: not the application's own page".
void halvi_app_ready(framework::Invocation& inv, std::string_view panel_address);

}  // namespace halvi::shell
