// The installer-name rules: the page's file name reduced to a safe name inside a download
// folder, with one of the four installer endings.
#pragma once
#include <expected>
#include <string>
#include <string_view>

namespace halvi::orvim {

// "bad installer name" or "unsupported installer kind" on failure.
std::expected<std::string, std::string> sanitize_installer_name(std::string_view name);

}  // namespace halvi::orvim
