// The signed-out watch: a sign-out done anywhere on this computer (its newer stamp in the
// sign-in folder's "signed-out-at") makes this shell clear its web view's browsing data and go
// back to its start address, where the panel shows its own sign-in wall.
//
// The check runs on the watcher thread every 1.5 s and on the main thread when the main window
// gains the focus. Both may act on the same new stamp at the same moment; the repeat is
// harmless. The address is the StartAddress chosen at start, never the session address.
#pragma once
#include <chrono>
#include <expected>
#include <string>

#include "framework/window.hpp"
#include "signin/window_handle.hpp"

namespace halvi::signin {

inline constexpr std::chrono::nanoseconds watch_interval = std::chrono::milliseconds(1500);

// When the marker's stamp is newer than last_signed_out_seen: takes it, logs, clears the
// browsing data and navigates to `address` (when it parses), answering whether the navigation
// could be requested. Otherwise (or when the address does not parse) answers whether the
// window's address can still be read. false means: stop watching.
bool check_signed_out_elsewhere(const WindowHandle& window, const std::string& address);

// The watcher thread's body: sleep the interval, check, until a check answers false. Tests
// give a short interval.
void watch_signed_out_loop(WindowHandle window, std::string address,
                           std::chrono::nanoseconds interval = watch_interval);

// The main window's focus handler: a check whose answer is not used.
void on_window_focus(const WindowHandle& window, const std::string& address);

// Registers the focus handler on `window` and starts the detached watcher thread, each with
// its own handle and copy of the address. The error is "failed to spawn thread".
std::expected<void, std::string> start_signed_out_watch(framework::App& app, framework::WebWindow& window,
                                                        const std::string& address);

}  // namespace halvi::signin
