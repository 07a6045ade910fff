// The four remote-desktop commands. They serve only a build whose built-in panel address is the
// remote-desktop panel's; every other build answers "not the remote-desktop app".
//
// Threads: each entry point is the body of a task: call it on a worker of the run time (the
// dispatcher's task), where it waits for PowerShell or the engine. They need only the reply,
// this build's panel address and, for halvi_rd_set_password, the payload; not the app.
#pragma once
#include <expected>
#include <string>
#include <string_view>

#include "framework/invocation.hpp"
#include "remote/engine.hpp"

namespace halvi::remote {

// What the commands read: the panel address and the engine's places.
struct RemoteDesktopEnv {
  std::string panel_address;
  EngineSearch search;
};

inline constexpr const char* not_remote_desktop_app = "not the remote-desktop app";

std::expected<void, std::string> rd_start(const RemoteDesktopEnv& env);
std::expected<void, std::string> rd_set_password(const RemoteDesktopEnv& env, const std::string& password);
std::expected<void, std::string> rd_new_password(const RemoteDesktopEnv& env);
std::expected<RdInfo, std::string> rd_info(const RemoteDesktopEnv& env);

// Command entry points (task bodies), with this build's built-in panel address.
void halvi_rd_start(framework::Invocation& inv, std::string_view panel_address);
void halvi_rd_set_password(framework::Invocation& inv, std::string_view panel_address);
void halvi_rd_new_password(framework::Invocation& inv, std::string_view panel_address);
void halvi_rd_info(framework::Invocation& inv, std::string_view panel_address);

}  // namespace halvi::remote
