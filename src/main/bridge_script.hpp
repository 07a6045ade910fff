// The bridge script injected into the main frame of every shell window, after the line that
// sets window.__HV_PANEL_URL: the speech bridge, the scope guard and the catalogue bridge, with
// the build's platform domain filled in. Compiled in from resources/bridge.js.
#pragma once
#include <string_view>

namespace halvi::shell {

std::string_view bridge_script();

}  // namespace halvi::shell
