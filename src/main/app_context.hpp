// The shell's identity record: fixed data from config/ (embedded at build time) and the build
// settings. Runs once, on the start-up thread.
#pragma once
#include <expected>
#include <string>
#include <string_view>

#include "framework/app_context.hpp"

namespace halvi::shell {

std::expected<framework::AppContext, std::string> app_context();

// The permission tables from the embedded permission data, for the given origins.
std::expected<framework::Acl, std::string> build_acl(const framework::AclSettings& settings);

// The remote origins of this build.
framework::AclSettings build_acl_settings();

}  // namespace halvi::shell
