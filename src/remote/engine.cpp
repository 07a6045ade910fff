#include "remote/engine.hpp"

#include "platform/json_read.hpp"
#include "platform/process.hpp"
#include "platform/system.hpp"
#include "text/utf8.hpp"
#include "text/white_space.hpp"

namespace halvi::remote {

namespace fs = std::filesystem;

bool is_remote_desktop_build(std::string_view panel_address) {
  return panel_address.find("/app/remote-desktop") != std::string_view::npos;
}

EngineSearch engine_search_of_this_process() {
  EngineSearch search;
  if (auto exe = platform::executable_path()) search.executable = *exe;
  search.program_files = platform::get_env("ProgramFiles");
  search.program_w6432 = platform::get_env("ProgramW6432");
  return search;
}

std::vector<fs::path> engine_candidates(const EngineSearch& search) {
  std::vector<fs::path> candidates;
  if (search.executable && search.executable->has_parent_path())
    candidates.push_back(search.executable->parent_path() / "engine" / "halviremotedesktop.exe");
  for (const auto& root : {search.program_files, search.program_w6432}) {
    // An empty value would make the places relative to the current folder, where anyone could
    // plant a file that is then run elevated.
    if (!root || root->empty() || !text::is_valid_utf8(*root)) continue;
    fs::path folder = platform::path_from_utf8(*root) / "HalviRemoteDesktop";
    candidates.push_back(folder / "HalviRemoteDesktop.exe");
    candidates.push_back(folder / "halviremotedesktop.exe");
  }
  return candidates;
}

std::optional<fs::path> find_engine_exe(const EngineSearch& search) {
  for (const auto& candidate : engine_candidates(search)) {
    std::error_code ec;
    auto status = fs::status(candidate, ec);
    if (!ec && fs::exists(status) && !fs::is_directory(status)) return candidate;
  }
  return std::nullopt;
}

std::optional<fs::path> find_engine_exe() { return find_engine_exe(engine_search_of_this_process()); }

std::expected<std::string, std::string> run_engine_capture(const fs::path& engine, const std::string& engine_switch) {
  platform::ProcessOptions options;
  options.no_console_window = true;
  options.std_in = platform::Stdio::null;
  options.std_err = platform::Stdio::capture;
  auto run = platform::run_capture(platform::path_to_utf8(engine), {engine_switch}, options);
  if (!run) return std::unexpected(run.error());
  return std::string(text::trim_white_space(text::utf8_lossy(run->out)));
}

std::string powershell_literal(std::string_view value) {
  // The apostrophe and U+2018 to U+201B (UTF-8 E2 80 98 to E2 80 9B) all end such a string.
  auto quote_length = [](std::string_view rest) -> std::size_t {
    if (rest.starts_with('\'')) return 1;
    if (rest.size() >= 3 && rest.starts_with("\xE2\x80") && static_cast<unsigned char>(rest[2]) >= 0x98 &&
        static_cast<unsigned char>(rest[2]) <= 0x9B)
      return 3;
    return 0;
  };
  std::string out = "'";
  for (std::size_t i = 0; i < value.size();) {
    if (std::size_t n = quote_length(value.substr(i))) {
      out.append(value.substr(i, n)).append(value.substr(i, n));
      i += n;
    } else {
      out += value[i++];
    }
  }
  return out + "'";
}

bool password_passes_rule(std::string_view password) {
  return text::scalar_count(password) >= 8 && password.size() <= 128 &&
         password.find_first_of("\"'") == std::string_view::npos;
}

namespace {

// Start-Process joins its argument list with spaces into one command line, which the engine
// splits again at white space: a password holding white space goes in double quotes (the rule
// keeps double quotes out of it; backslashes before the closing quote are doubled).
std::string engine_password_argument(std::string_view password) {
  if (password.find_first_of(" \t\n\r\v\f") == std::string_view::npos) return std::string(password);
  std::size_t trailing = password.size() - (password.find_last_not_of('\\') + 1);
  return "\"" + std::string(password) + std::string(trailing, '\\') + "\"";
}

}  // namespace

std::string start_service_command(const fs::path& engine) {
  return "Start-Process -FilePath " + powershell_literal(platform::path_text(engine)) + " -ArgumentList " +
         powershell_literal("--install-service") + " -Verb RunAs -WindowStyle Hidden";
}

std::string set_password_command(const fs::path& engine, std::string_view password) {
  return "Start-Process -FilePath " + powershell_literal(platform::path_text(engine)) + " -ArgumentList " +
         powershell_literal("--password") + "," + powershell_literal(engine_password_argument(password)) +
         " -Verb RunAs -WindowStyle Hidden -Wait";
}

RdInfo rd_info_from_report(std::string_view output) {
  // The first line that starts with "{" after white space; a log line may come before it.
  std::string_view object_line = "{}";
  for (std::size_t start = 0; start <= output.size();) {
    std::size_t end = output.find('\n', start);
    std::string_view line = output.substr(start, end == std::string_view::npos ? end : end - start);
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    if (text::trim_white_space(line).starts_with('{')) {
      object_line = line;
      break;
    }
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  std::string_view object_text = text::trim_white_space(object_line);
  // A report nested past the common limit reads as an empty one, like text that is not JSON.
  RdInfo info = platform::parse_json<RdInfo>(object_text).value_or(RdInfo());
  if (!info.is_object()) info = RdInfo::object();
  info["installed"] = true;
  auto service = info.find("service");
  if (service == info.end() || !service->is_boolean() || !service->get<bool>()) info["id"] = nullptr;
  return info;
}

std::string engine_not_installed_error() { return "engine not installed"; }

}  // namespace halvi::remote
