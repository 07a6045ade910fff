// Small operating-system services: temp folder, UI language, executable path, application
// identity, environment, clock.
#pragma once
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace halvi::platform {

// The user's temporary folder (Windows GetTempPath2W, POSIX TMPDIR or /tmp).
std::filesystem::path temp_dir();

// The user's default UI language as a Windows LANGID (only the primary-language part, the low
// 10 bits, is meaningful on POSIX: LC_ALL, LC_MESSAGES, LANG mapped, "fa" -> 0x29, "en" -> 0x09,
// "ar" -> 0x01, ...; 0 when unknown).
std::uint16_t user_ui_language();

// The running program's path.
std::expected<std::filesystem::path, std::string> executable_path();

// Windows: SetCurrentProcessExplicitAppUserModelID; POSIX: the program class name (g_set_prgname
// is set by the GUI layer). Failures are ignored by the caller.
void set_application_identity(const std::string& identifier);

// The variable's value as UTF-8; on Windows none for a value that is not valid UTF-16.
std::optional<std::string> get_env(const std::string& name);
// The variable's value as a path, unchanged: the bytes on POSIX, the wide value on Windows
// (also when it is not valid UTF-16).
std::optional<std::filesystem::path> get_env_path(const std::string& name);
// Sets the variable; the error is the system's text.
std::expected<void, std::string> set_env(const std::string& name, const std::string& value);

// Paths and text: the one conversion each way. Windows paths are UTF-16, and a narrow string
// given to std::filesystem::path there is read in the ANSI code page, so a Persian or Chinese
// folder would name another file; every text that becomes a path, and every path that becomes
// text, goes through these.
//
// A path as text for the page: the native name as UTF-8, U+FFFD for what is not Unicode.
std::string path_text(const std::filesystem::path& path);
// The path as UTF-8 for a child process or for path_from_utf8. Windows: converted from UTF-16
// (a lone surrogate becomes U+FFFD); POSIX: the bytes unchanged, which need not be UTF-8.
std::string path_to_utf8(const std::filesystem::path& path);
// The path that the UTF-8 text names. Windows: converted to UTF-16 (a byte that is not UTF-8
// becomes U+FFFD); POSIX: the bytes unchanged.
std::filesystem::path path_from_utf8(std::string_view text);

// Unix time in milliseconds, from the precise system clock.
std::int64_t now_unix_ms();

// Fills bytes from the system's random source (POSIX getrandom, Windows the system-preferred
// generator); the error is the OS error text.
std::expected<void, std::string> fill_random(std::span<unsigned char> bytes);

// Runs body (which must not throw) on a new thread with a stack of stack_bytes and waits for
// it to end. The error is the OS error text when no such thread can be made; body then never
// runs.
std::expected<void, std::string> run_with_stack(std::size_t stack_bytes, const std::function<void()>& body);

}  // namespace halvi::platform
