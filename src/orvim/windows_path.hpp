// Paths written the Windows way ("C:\Apps\Tool\tool.exe", "\\server\share\x"), which the
// uninstall records hold whatever system reads them. Both "\" and "/" separate components.
#pragma once
#include <optional>
#include <string_view>

namespace halvi::orvim {

// The path without its last component; "" for a bare file name; none for an empty path or a
// root ("C:\", "\", "\\server\share").
std::optional<std::string_view> windows_parent_path(std::string_view path);

}  // namespace halvi::orvim
