// Start-up: the rules it decides by, then shell_main, which runs its steps in order.
#include <exception>
#include <iostream>
#include <optional>

#include "main/start.hpp"
#include "halvi/build_settings.hpp"
#include "main/app_context.hpp"
#include "main/dispatcher.hpp"
#include "main/setup.hpp"
#include "main/shell_context.hpp"
#include "platform/process.hpp"
#include "platform/system.hpp"
#include "signin/side_modes.hpp"
#include "url/url.hpp"

namespace halvi::shell {

SideMode side_mode_of(const std::vector<std::string>& command_line) {
  bool state = false, signout = false;
  for (const auto& element : command_line) {
    if (element == "--halvi-signin-state") state = true;
    if (element == "--halvi-signout") signout = true;
  }
  if (state) return SideMode::signin_state;
  if (signout) return SideMode::signout;
  return SideMode::none;
}

std::string choose_start_address(const std::vector<std::string>& command_line,
                                 std::string_view panel_address) {
  if (command_line.size() < 2) return std::string(panel_address);
  const std::string& first = command_line[1];
  auto argument = url::parse(first);
  auto panel = url::parse(panel_address);
  if (argument && panel && argument->scheme() == "https" && argument->has_host() && !argument->hostname().empty() &&
      argument->hostname() == panel->hostname())
    return first;
  return std::string(panel_address);
}

std::string display_name_for_language(std::uint16_t langid) {
  return (langid & 0x3FF) == 0x29 ? "پلور" : "Pellor";
}

std::string product_display_name() { return display_name_for_language(platform::user_ui_language()); }

std::expected<void, std::string> set_webkit_switches() {
  for (const char* name : {"WEBKIT_DISABLE_DMABUF_RENDERER", "WEBKIT_DISABLE_COMPOSITING_MODE"}) {
    if (platform::get_env(name)) continue;
    if (auto set = platform::set_env(name, "1"); !set) return set;
  }
  return {};
}

int run_side_mode(SideMode mode) {
  auto kind = mode == SideMode::signin_state ? signin::SigninSideMode::state : signin::SigninSideMode::sign_out;
  return signin::run_signin_side_mode(kind, shell_signin_settings(), std::cout, std::cerr);
}

namespace {

BootLanguageKeys boot_language_keys(const framework::AppConfig& config) {
  BootLanguageKeys keys;
  keys.product = config.product_name;
  keys.publisher = config.publisher;
  keys.identifier = config.identifier;
  return keys;
}

}  // namespace

int shell_main(int argc, char** argv, const StartSteps& steps) {
  // 1. The application context, on a thread with a large stack.
  std::optional<std::expected<framework::AppContext, std::string>> context;
  auto thread = platform::run_with_stack(steps.context_stack, [&] {
    try {
      context = steps.make_context();
    } catch (const std::exception& e) {
      context = std::unexpected(std::string("stopped abnormally: ") + e.what());
    } catch (...) {
      context = std::unexpected(std::string("stopped abnormally"));
    }
  });
  if (!thread) {
    std::cerr << "unable to create thread with 8MiB stack: " << thread.error() << '\n';
    return 101;
  }
  if (!context || !*context) {
    std::cerr << "halvi: creating the generated application context failed: "
              << (context ? context->error() : std::string("no result")) << '\n';
    return 101;
  }
  framework::AppContext app_context = std::move(**context);

  // 2. The application identity; its failure is of no consequence.
  platform::set_application_identity(app_context.config.identifier);

  // 3. The side modes end the process here.
  std::vector<std::string> command_line(argv, argv + argc);
  if (auto mode = side_mode_of(command_line); mode != SideMode::none) return steps.side_mode(mode);

  // 4. Environment switches, inherited by everything started later.
  if (auto set = set_webkit_switches(); !set) {
    std::cerr << set.error() << '\n';
    return 101;
  }

  // 5.-6. The captured values of the setup step.
  SetupValues values;
  values.start_address = choose_start_address(command_line, steps.panel_address);
  values.display_name = product_display_name();
  values.keys = boot_language_keys(app_context.config);
  values.init_script_suffix = steps.init_script_suffix;

  // 7. Build and run the application on this thread.
  framework::ApplicationSpec spec{
      std::move(app_context), steps.invoke_handler,
      [values = std::move(values)](framework::App& app) { return setup_hook(app, values); }};
  auto ran = steps.run(std::move(spec), argc, argv);
  if (!ran) {
    std::cerr << "error while running halvi desktop shell: " << ran.error() << '\n';
    return 101;
  }
  return *ran;
}

StartSteps shell_start_steps() {
  StartSteps steps;
  steps.make_context = [] { return app_context(); };
  const context::ShellContext shell = compiled_shell_context();
  steps.invoke_handler = make_invoke_handler(shell);
  steps.side_mode = run_side_mode;
  steps.panel_address = shell.panel_address;
  return steps;
}

}  // namespace halvi::shell
