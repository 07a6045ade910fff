#include "orvim/install.hpp"

#include <chrono>
#include <cstdlib>
#include <system_error>
#include <thread>

#include "framework/app.hpp"
#include "framework/runtime.hpp"
#include "framework/answer.hpp"
#include "orvim/managed_slot.hpp"
#include "text/strings.hpp"
#include "platform/files.hpp"
#include "platform/system.hpp"

namespace halvi::orvim {

namespace fs = std::filesystem;

nlohmann::json install_outcome_json(const InstallOutcome& outcome) { return {{"exit", outcome.exit}}; }

DownloadCheck check_download(const fs::path& path, std::uint64_t total, std::uint64_t received) {
  auto size = platform::regular_file_size(path);
  if (!size || *size == 0 || *size != received) return DownloadCheck::incomplete;
  if (total != 0 && total != received) return DownloadCheck::size_mismatch;
  return DownloadCheck::complete;
}

InstallerCommand update_installer_command(const fs::path& path) {
  std::string name = text::ascii_lower(platform::path_text(path.filename()));
  std::string shown = platform::path_text(path);
  platform::ProcessOptions options;
  options.std_out = platform::Stdio::null;
  options.std_err = platform::Stdio::null;
  if (name.ends_with(".exe") || name.ends_with(".msi")) {
    options.no_console_window = true;
    return {"cmd", {"/C", "start", "", shown, "/S", "/UPDATE", "/R"}, options};
  }
  if (name.ends_with(".appimage")) return {platform::path_to_utf8(path), {}, options, true};
  return {"xdg-open", {shown}, options};
}

InstallerCommand catalogue_installer_command(const std::string& path_text) {
  platform::ProcessOptions options;
  options.no_console_window = true;
  options.std_out = platform::Stdio::inherit;
  options.std_err = platform::Stdio::inherit;
  if (text::ascii_lower(path_text).ends_with(".msi"))
    return {"cmd", {"/C", "start", "", "/wait", "msiexec", "/i", path_text, "/qn"}, options};
  return {"cmd", {"/C", "start", "", "/wait", path_text, "/S"}, options};
}

std::expected<std::string, std::string> start_update_install(
    DownloadSlot& slot, const std::function<std::expected<void, std::string>()>& start_exit_thread) {
  DownloadState copy;
  {
    auto state = slot.lock();
    if (!state) return std::unexpected(state.error());
    if (!(*state)->path) return std::unexpected(no_download_in_progress);
    copy = **state;
  }
  switch (check_download(*copy.path, copy.total, copy.received)) {
    case DownloadCheck::incomplete: return std::unexpected("incomplete download");
    case DownloadCheck::size_mismatch: return std::unexpected("size mismatch");
    case DownloadCheck::complete: break;
  }
  InstallerCommand command = update_installer_command(*copy.path);
  if (command.runs_the_file) {
    // The file was written without an execute bit; starting it as a program needs one.
    if (auto made = platform::make_owner_executable(*copy.path); !made)
      return std::unexpected("Failed to start installer: " + made.error());
  }
  if (auto started = platform::start_detached(command.program, command.args, command.options); !started)
    return std::unexpected("Failed to start installer: " + started.error());
  if (auto exiting = start_exit_thread(); !exiting) return std::unexpected(exiting.error());
  return platform::path_text(*copy.path);
}

void update_exit_thread(framework::App* app) {
  std::this_thread::sleep_for(std::chrono::milliseconds(900));
  // The loop ends the application as on an ordinary exit. When it is already gone there is
  // nothing left to release but the process itself.
  if (!app || !app->exit(0)) std::_Exit(0);
}

std::expected<fs::path, std::string> take_catalogue_download(DownloadSlot& slot) {
  DownloadState copy;
  {
    auto state = slot.lock();
    if (!state) return std::unexpected(state.error());
    copy.path = std::exchange((*state)->path, std::nullopt);
    copy.total = (*state)->total;
    copy.received = (*state)->received;
  }
  if (!copy.path) return std::unexpected(no_download_in_progress);
  if (check_download(*copy.path, copy.total, copy.received) != DownloadCheck::complete) {
    platform::delete_file(*copy.path);
    return std::unexpected("incomplete download");
  }
  return *copy.path;
}

std::expected<InstallOutcome, std::string> run_installer_task(const fs::path& path, const std::string& /*kind*/) {
  InstallerCommand command = catalogue_installer_command(platform::path_text(path));
  auto code = platform::run_and_wait(command.program, command.args, command.options);
  if (!code) return std::unexpected(code.error());  // not started: the file is kept
  platform::delete_file(path);
  return InstallOutcome{static_cast<std::int32_t>(*code)};
}

void halvi_update_install(framework::Invocation& inv) {
  framework::App* app = inv.app;
  framework::answer(inv.reply, [&]() -> std::expected<std::string, std::string> {
    auto slot = managed_slot<UpdateSlot>(inv);
    if (!slot) return std::unexpected(slot.error());
    return start_update_install(**slot, [app]() -> std::expected<void, std::string> {
      try {
        std::thread(update_exit_thread, app).detach();
      } catch (const std::system_error& e) {
        return std::unexpected(e.what());
      }
      return {};
    });
  });
}

namespace {

// Check and take the download, then hand the installer to the blocking pool, which answers the
// page itself, so that no worker of the run time waits for the installer.
void catalogue_install_task(framework::Invocation& inv) {
  auto slot = managed_slot<OrvimSlot>(inv);
  if (!slot) return inv.reply.err(slot.error());
  auto kind = framework::arg_opt_text(inv, "kind");
  if (!kind) return inv.reply.err(kind.error());
  auto path = take_catalogue_download(**slot);
  if (!path) return inv.reply.err(path.error());
  std::pair job{std::move(*path), kind->value_or("")};
  framework::Runtime::global().spawn_blocking([reply = inv.reply, job = std::move(job)] {
    try {
      auto outcome = run_installer_task(job.first, job.second);
      if (outcome)
        reply.ok(install_outcome_json(*outcome));
      else
        reply.err(outcome.error());
    } catch (...) {
      reply.err(blocking_task_failed);
    }
  });
}

}  // namespace

void halvi_orvim_install(framework::Invocation& inv) {
  try {
    catalogue_install_task(inv);
  } catch (const std::exception& e) {
    inv.reply.err(e.what());
  }
}

}  // namespace halvi::orvim
