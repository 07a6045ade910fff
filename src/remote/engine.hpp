// The remote-desktop engine: where its file is, how it is started through PowerShell, and how
// its report on itself is read. The engine is a separate program; the shell relies only on its
// file names and places, its four switches and the one JSON object line of its report.
#pragma once
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/invocation.hpp"

namespace halvi::remote {

// True when the built-in panel address is the remote-desktop panel's.
bool is_remote_desktop_build(std::string_view panel_address);

// What the engine's places are made of: the shell's own executable and two environment values.
struct EngineSearch {
  std::optional<std::filesystem::path> executable;
  std::optional<std::string> program_files;  // "ProgramFiles"
  std::optional<std::string> program_w6432;  // "ProgramW6432"
};
EngineSearch engine_search_of_this_process();

// The five places, in the order they are tried.
std::vector<std::filesystem::path> engine_candidates(const EngineSearch& search);

// The first candidate that exists and is not a folder.
std::optional<std::filesystem::path> find_engine_exe(const EngineSearch& search);
std::optional<std::filesystem::path> find_engine_exe();

// Runs the engine hidden with the one switch and answers its trimmed standard output, or the OS
// error text when it cannot be started. Blocking.
std::expected<std::string, std::string> run_engine_capture(const std::filesystem::path& engine,
                                                           const std::string& engine_switch);

// A PowerShell single-quoted string: every character PowerShell reads as a single quote is
// written twice.
std::string powershell_literal(std::string_view value);

// At least 8 characters, at most 128 bytes, no double quote and no apostrophe.
bool password_passes_rule(std::string_view password);

// The command texts of the two elevated runs.
std::string start_service_command(const std::filesystem::path& engine);
std::string set_password_command(const std::filesystem::path& engine, std::string_view password);

// The answer of the info command: the engine's report object (or an empty one), "installed"
// true, and "id" null unless "service" is the JSON value true.
using RdInfo = framework::Json;
RdInfo rd_info_from_report(std::string_view output);

std::string engine_not_installed_error();

}  // namespace halvi::remote
