// The setup step: run once by the framework on the main thread when the event loop starts,
// before any window exists. It prepares managed state, starts the sign-in hand-off, looks up
// the installer's language and builds the main window, hidden, with the line that hands the
// start address and boot language to the page in front of the bridge script.
//
// Threads: the hand-off runs on a thread of its own, so that the window's building and the web
// engine's start (the event loop running) go on meanwhile; the main window is navigated, shown
// and given its error page and signed-out watch back on the main thread, once the hand-off has
// chosen the address.
#pragma once
#include <cstdint>
#include <expected>
#include <future>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/app.hpp"
#include "framework/window.hpp"

namespace halvi::shell {

// The built-in page, opened for an address that does not begin with "http".
inline constexpr std::string_view builtin_page_address = "halvi-app://localhost/index.html";

// A double-quoted script string literal: backslash, double quote, tab, CR, LF and NUL escaped;
// other characters that are not printable (controls, format characters, separators other than
// the space, U+2028/U+2029 included, private use) as \u{hex}; everything else unchanged.
// Invalid UTF-8 is written as U+FFFD. A NUL followed by a digit is written \u{0}, since "\0"
// and a digit would read as an octal escape.
std::string script_string_literal(std::string_view text);

// window.__HV_PANEL_URL=...;\nwindow.__HV_BOOT_LANG=...;\n
std::string boot_script_line(std::string_view start_address, std::string_view boot_language);

// What the configuration gives the installer-language lookup.
struct BootLanguageKeys {
  std::optional<std::string> product;    // the product name, when the configuration has one
  std::optional<std::string> publisher;  // absent in this build
  std::string identifier;                // e.g. "io.halvi.desktop.pellor"
};

// The maker names to try, in order: the publisher, then the identifier's second dot-separated
// part (an empty part counts).
std::vector<std::string> maker_candidates(const BootLanguageKeys& keys);
// "HKCU\Software\" + maker + "\" + product
std::string installer_registry_key(std::string_view maker, std::string_view product);

// The last white-space separated word of reg's output read as an unsigned 32-bit decimal
// number (one optional leading "+"); none when there is no word or it is not such a number.
std::optional<std::uint32_t> installer_language_number(std::string_view reg_output);
// The primary language (low 10 bits): 0x29 "fa", 0x09 "en", 0x01 "ar", anything else "".
std::string boot_language_of_value(std::uint32_t value);

// The BootLanguage from "reg query KEY /v "Installer Language"" for each maker candidate;
// a number ends the search, with or without a language. "" when nothing is found.
std::string boot_language(const BootLanguageKeys& keys);

// The address the main window opens: a text beginning with "http" (any letter case) must parse
// ("invalid start address"); any other text gives the built-in page.
std::expected<std::string, std::string> main_window_address(std::string_view address_to_open);

// The values start-up captures for the setup step.
struct SetupValues {
  std::string display_name;
  std::string start_address;
  BootLanguageKeys keys;
  std::string init_script_suffix;  // empty in the product (see StartSteps)
};

framework::WindowSpec main_window_spec(const SetupValues& values, std::string address, std::string init_script);

// Fails with the framework's error when the main window cannot be built, or with "failed to
// spawn thread". A failure after it returns ("invalid start address", the watcher thread)
// stops start-up through App::fail.
std::expected<void, std::string> setup_hook(framework::App& app, const SetupValues& values);

// Runs the hand-off on a new thread, then posts open_main_window to the main thread. The
// future is ready once the hand-off has ended (its line written, its record stored) and its
// answer is posted.
std::expected<std::shared_future<void>, std::string> start_signin_handoff(framework::App& app,
                                                                          const std::string& start_address);
// The main window ("main") navigated to address_to_open (see main_window_address), shown, and
// given the error page and the signed-out watch for the start address.
std::expected<void, std::string> open_main_window(framework::App& app, const std::string& start_address,
                                                  const std::string& address_to_open);

// The parts of the setup step besides the main window, in the order it runs them.
void register_download_slots(framework::App& app);
void attach_error_page(framework::WebWindow& window, const std::string& start_address);
// "failed to spawn thread" when the watcher thread cannot be started.
std::expected<void, std::string> attach_signed_out_watch(framework::App& app, framework::WebWindow& window,
                                                         const std::string& start_address);

}  // namespace halvi::shell
