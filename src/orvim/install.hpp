// Turning a finished download into a running installer: the shell's own update (started, not
// waited for; the shell ends 0.9 s later) and the catalogue's programs (run silently and waited
// for; the file is deleted afterwards).
#pragma once
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "framework/invocation.hpp"
#include "orvim/download_slot.hpp"
#include "platform/process.hpp"

namespace halvi::framework {
class App;
}

namespace halvi::orvim {

// The exit code of the catalogue installer's command interpreter: {"exit": N}.
struct InstallOutcome {
  std::int32_t exit = 0;
};
nlohmann::json install_outcome_json(const InstallOutcome& outcome);

// One installer start: program, argument vector, options.
struct InstallerCommand {
  std::string program;
  std::vector<std::string> args;
  platform::ProcessOptions options;
  bool runs_the_file = false;  // the program is the downloaded file itself
};

enum class DownloadCheck { complete, incomplete, size_mismatch };
// The file's size must be readable, not 0 and equal to received; total must be 0 or received.
DownloadCheck check_download(const std::filesystem::path& path, std::uint64_t total, std::uint64_t received);

// The update installer's command line by the file name's ending.
InstallerCommand update_installer_command(const std::filesystem::path& path);
// The catalogue installer's command line by the ending of the whole path.
InstallerCommand catalogue_installer_command(const std::string& path_text);

// Checks the update slot's download and starts its installer without waiting; then
// `start_exit_thread` is called (its error is answered). Answers the path as text.
std::expected<std::string, std::string> start_update_install(
    DownloadSlot& slot, const std::function<std::expected<void, std::string>()>& start_exit_thread);

// Sleeps 0.9 s, then asks the application to exit with code 0; ends the process itself when
// that cannot be posted. Runs on a thread of its own.
void update_exit_thread(framework::App* app);

// Takes the catalogue download out of the slot and checks it; a failed check deletes the file.
std::expected<std::filesystem::path, std::string> take_catalogue_download(DownloadSlot& slot);

// Runs the catalogue installer and waits; deletes the file once it has run. Blocking.
std::expected<InstallOutcome, std::string> run_installer_task(const std::filesystem::path& path,
                                                              const std::string& kind);

// Command entry points. halvi_update_install is answered at once (event-loop thread).
// halvi_orvim_install is the body of a task: call it on a worker of the run time (the
// dispatcher's task); it hands the installer to the blocking pool and returns.
void halvi_update_install(framework::Invocation& inv);
void halvi_orvim_install(framework::Invocation& inv);

// What the page sees when the blocking job ended without a result.
inline constexpr const char* blocking_task_failed = "the blocking task ended without a result";

}  // namespace halvi::orvim
