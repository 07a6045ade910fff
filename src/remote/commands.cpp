#include "remote/commands.hpp"

#include "framework/answer.hpp"
#include "framework/args.hpp"
#include "platform/process.hpp"

namespace halvi::remote {

namespace {

// PowerShell hidden, waited for; its exit code does not matter.
std::expected<void, std::string> run_powershell(const std::string& command_text) {
  platform::ProcessOptions options;
  options.no_console_window = true;
  auto code = platform::run_and_wait("powershell", {"-NoProfile", "-NonInteractive", "-Command", command_text}, options);
  if (!code) return std::unexpected(code.error());
  return {};
}

RemoteDesktopEnv env_of(std::string_view panel_address) {
  RemoteDesktopEnv env;
  env.panel_address = std::string(panel_address);
  // The engine's places are looked at only in a remote-desktop build.
  if (is_remote_desktop_build(env.panel_address)) env.search = engine_search_of_this_process();
  return env;
}

}  // namespace

std::expected<void, std::string> rd_start(const RemoteDesktopEnv& env) {
  if (!is_remote_desktop_build(env.panel_address)) return std::unexpected(not_remote_desktop_app);
  auto engine = find_engine_exe(env.search);
  if (!engine) return std::unexpected(engine_not_installed_error());
  return run_powershell(start_service_command(*engine));
}

std::expected<void, std::string> rd_set_password(const RemoteDesktopEnv& env, const std::string& password) {
  if (!is_remote_desktop_build(env.panel_address)) return std::unexpected(not_remote_desktop_app);
  if (!password_passes_rule(password)) return std::unexpected("bad password");
  auto engine = find_engine_exe(env.search);
  if (!engine) return std::unexpected(engine_not_installed_error());
  return run_powershell(set_password_command(*engine, password));
}

std::expected<void, std::string> rd_new_password(const RemoteDesktopEnv& env) {
  if (!is_remote_desktop_build(env.panel_address)) return std::unexpected(not_remote_desktop_app);
  auto engine = find_engine_exe(env.search);
  if (!engine) return std::unexpected(engine_not_installed_error());
  // What the engine prints stays here.
  auto output = run_engine_capture(*engine, "--halvi-new-password");
  if (!output) return std::unexpected(output.error());
  return {};
}

std::expected<RdInfo, std::string> rd_info(const RemoteDesktopEnv& env) {
  if (!is_remote_desktop_build(env.panel_address)) return std::unexpected(not_remote_desktop_app);
  auto engine = find_engine_exe(env.search);
  if (!engine) return RdInfo{{"installed", false}};
  auto output = run_engine_capture(*engine, "--halvi-info");
  if (!output) return std::unexpected(output.error());
  return rd_info_from_report(*output);
}

void halvi_rd_start(framework::Invocation& inv, std::string_view panel_address) {
  framework::answer(inv.reply, [&] { return rd_start(env_of(panel_address)); });
}

void halvi_rd_set_password(framework::Invocation& inv, std::string_view panel_address) {
  framework::answer(inv.reply, [&]() -> std::expected<void, std::string> {
    auto password = framework::arg_text(inv, "password");
    if (!password) return std::unexpected(password.error());
    return rd_set_password(env_of(panel_address), *password);
  });
}

void halvi_rd_new_password(framework::Invocation& inv, std::string_view panel_address) {
  framework::answer(inv.reply, [&] { return rd_new_password(env_of(panel_address)); });
}

void halvi_rd_info(framework::Invocation& inv, std::string_view panel_address) {
  framework::answer(inv.reply, [&] { return rd_info(env_of(panel_address)); });
}

}  // namespace halvi::remote
