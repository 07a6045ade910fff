// Small operating-system services: temp folder, UI language, executable path, application
// identity, environment, clock.
#pragma once
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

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

// A path as text for the page: the native name as UTF-8, U+FFFD for what is not Unicode.
std::string path_text(const std::filesystem::path& path);

// Unix time in milliseconds, from the precise system clock.
std::int64_t now_unix_ms();

}  // namespace halvi::platform
