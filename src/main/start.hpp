// Start-up: the program's main function and the rules it decides by (the side-mode switches,
// the start address, the product display name, the context thread).
//
// Threads: shell_main runs on the process's main thread, which becomes the event loop's.
#pragma once
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/application.hpp"

namespace halvi::shell {

// The context step runs on a thread of its own with this stack (the record it builds is large).
inline constexpr std::size_t context_stack_bytes = 8u * 1024u * 1024u;

enum class SideMode { none, signin_state, signout };

// Exact, case-sensitive comparison of every element (program path included); the state mode
// wins when both switches are present.
SideMode side_mode_of(const std::vector<std::string>& command_line);

// The StartAddress: the first argument after the program path, as typed, when it is an https
// address on the panel address's host; else the panel address.
std::string choose_start_address(const std::vector<std::string>& command_line,
                                 std::string_view panel_address);

// "پلور" for a Persian UI language (primary language 0x29), else "Pellor".
std::string display_name_for_language(std::uint16_t langid);
std::string product_display_name();

// Sets WEBKIT_DISABLE_DMABUF_RENDERER and WEBKIT_DISABLE_COMPOSITING_MODE to "1" where unset.
std::expected<void, std::string> set_webkit_switches();

// The command-line sign-in modes: one line, an exit code, no window.
int run_side_mode(SideMode mode);

// What shell_main does at its seams. The product uses default_start_steps(); tests replace the
// context step or the run step, and the e2e harness builds variants with another panel address.
struct StartSteps {
  std::function<std::expected<framework::AppContext, std::string>()> make_context;
  std::function<std::expected<int, std::string>(framework::ApplicationSpec, int, char**)> run;
  framework::InvokeHandler invoke_handler;
  std::function<int(SideMode)> side_mode;
  std::size_t context_stack = context_stack_bytes;
  std::string panel_address;
  // Appended after the bridge script in the main window's initialization script. Empty in the
  // product; the e2e harness puts a reporter here to see pages it does not serve.
  std::string init_script_suffix;
};
// The product's steps without the run step, which needs the window back end.
StartSteps shell_start_steps();
// shell_start_steps() with the back end's run step (program.cpp, linked with the back end).
StartSteps default_start_steps();

// Answers the process's exit code.
int shell_main(int argc, char** argv);
int shell_main(int argc, char** argv, const StartSteps& steps);

}  // namespace halvi::shell
