#include "orvim/installed.hpp"

#include "framework/runtime.hpp"
#include "orvim/install.hpp"
#include "text/utf8.hpp"
#include "text/white_space.hpp"
#include "orvim/windows_path.hpp"
#include "platform/json_read.hpp"
#include "platform/process.hpp"

namespace halvi::orvim {

using framework::Json;

const std::string_view installed_programs_query =
    R"ps([Console]::OutputEncoding=[Text.Encoding]::UTF8; $r=@(); foreach($p in 'HKLM:\Software\Microsoft\Windows\CurrentVersion\Uninstall\*','HKLM:\Software\WOW6432Node\Microsoft\Windows\CurrentVersion\Uninstall\*','HKCU:\Software\Microsoft\Windows\CurrentVersion\Uninstall\*'){ Get-ItemProperty $p -ErrorAction SilentlyContinue | Where-Object { ([string]$_.Publisher + ' ' + [string]$_.PSChildName) -match 'هالوی|halvi' } | ForEach-Object { $r += [pscustomobject]@{key=[string]$_.PSChildName;name=[string]$_.DisplayName;version=$(if([string]$_.HalviVersion){[string]$_.HalviVersion}else{[string]$_.DisplayVersion});location=[string]$_.InstallLocation;icon=[string]$_.DisplayIcon} } }; ConvertTo-Json -InputObject @($r) -Compress)ps";

Json installed_program_folder(Json entry) {
  if (!entry.is_object()) return entry;
  if (auto it = entry.find("location"); it != entry.end() && it->is_string() && !it->get_ref<const std::string&>().empty())
    return entry;
  auto icon = entry.find("icon");
  if (icon == entry.end() || !icon->is_string()) return entry;
  std::string_view path = icon->get_ref<const std::string&>();
  // "C:\App\app.exe",0 : the quotes around it, then the icon index after the comma.
  while (!path.empty() && path.front() == '"') path.remove_prefix(1);
  while (!path.empty() && path.back() == '"') path.remove_suffix(1);
  if (auto comma = path.find(','); comma != std::string_view::npos) path = path.substr(0, comma);
  if (auto parent = windows_parent_path(path)) entry["location"] = std::string(*parent);
  return entry;
}

Json parse_installed_programs(std::string_view output) {
  std::string text = text::utf8_lossy(output);
  std::string_view rest = text;
  while (rest.starts_with("\xEF\xBB\xBF")) rest.remove_prefix(3);  // byte-order marks, however many
  rest = text::trim_white_space(rest);
  // Text nested past the common limit reads as no list, like text that is not JSON.
  Json value = platform::parse_json(rest).value_or(Json());
  Json result = Json::array();
  if (value.is_array()) {
    for (auto& element : value) result.push_back(installed_program_folder(std::move(element)));
  } else if (value.is_object()) {
    result.push_back(installed_program_folder(std::move(value)));
  }
  return result;
}

Json list_installed_programs_task() {
  platform::ProcessOptions options;
  options.no_console_window = true;
  options.std_in = platform::Stdio::null;
  options.std_err = platform::Stdio::capture;
  auto run = platform::run_capture(
      "powershell",
      {"-NoProfile", "-NonInteractive", "-ExecutionPolicy", "Bypass", "-Command", std::string(installed_programs_query)},
      options);
  if (!run) return Json::array();
  return parse_installed_programs(run->out);
}

void halvi_orvim_installed(framework::Invocation& inv) {
  // Only the reply is needed; the blocking pool answers it.
  framework::Runtime::global().spawn_blocking([reply = inv.reply] {
    try {
      reply.ok(list_installed_programs_task());
    } catch (...) {
      reply.err(blocking_task_failed);
    }
  });
}

}  // namespace halvi::orvim
