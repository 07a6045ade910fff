// The window commands: halvi_window_ctl resizes, re-frames, maximizes, fronts or closes the
// calling window; halvi_open_window opens (or brings forward) a window on a page of the panel's
// host; halvi_open_app_window starts a second copy of the program on such a page.
//
// Threads: halvi_window_ctl and halvi_open_window are task bodies (the dispatcher runs them on
// the run time's worker pool); every window operation is handed to the main thread with
// App::run_on_main, the window looked up by label there each time, so a window closed meanwhile
// is found missing instead of used. halvi_open_app_window runs on the main thread, at once.
// The pure rules below are safe on any thread.
#pragma once
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "framework/invocation.hpp"

namespace halvi::shell {

// Inner-size defaults and ranges in logical units.
struct SizeLimits {
  double default_width, min_width, max_width;
  double default_height, min_height, max_height;
};
inline constexpr SizeLimits window_ctl_size_limits{1280, 320, 7680, 800, 240, 4320};
inline constexpr SizeLimits open_window_size_limits{1280, 480, 7680, 800, 360, 4320};

// A missing value (or NaN, which no page can send through JSON) gives the default; anything
// else is clamped to the range, infinities included.
std::pair<double, double> clamp_size(std::optional<double> width, std::optional<double> height,
                                     const SizeLimits& limits);

inline constexpr std::string_view default_window_label = "halvi-game";
inline constexpr std::string_view default_window_title = "هالوی";

// Keeps ASCII letters, digits, "_" and "-", at most 48 of them; nothing kept (or no label)
// gives "halvi-game".
std::string clean_window_label(const std::optional<std::string>& label);

enum class AddressRefusal { no_panel_address, bad_address, foreign_host };

// The host rule of the two opening commands: the address must be https with a host equal to
// the panel address's host (port, path, query and fragment not compared). Answers the address
// as parsed and written out again, which is what the web view opens.
std::expected<std::string, AddressRefusal> panel_host_address(std::string_view url,
                                                              std::string_view panel_address);

// window.__HV_PANEL_URL=<panel address>;\n followed by the bridge script (no boot language).
std::string open_window_init_script(std::string_view panel_address);

// Command bodies, entered from the dispatcher. The opening commands take this build's built-in
// panel address (the shell's context).
void halvi_window_ctl(framework::Invocation& inv);
void halvi_open_window(framework::Invocation& inv, std::string_view panel_address);
void halvi_open_app_window(framework::Invocation& inv, std::string_view panel_address);

// halvi_open_app_window with the program to start looked up by `program_to_start` (this
// program's path in the command; tests give a fake program, never a real copy of one).
using ProgramLookup = std::function<std::expected<std::filesystem::path, std::string>()>;
void start_app_window(framework::Invocation& inv, std::string_view panel_address,
                      const ProgramLookup& program_to_start);

}  // namespace halvi::shell
