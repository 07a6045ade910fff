// Child processes: run and wait, run and capture standard output, start detached.
// On POSIX arguments go as an argument vector (no shell); on Windows they are joined with the
// Windows quoting rules. Error texts: the system message followed by " (os error N)";
// "program not found" when the program is not on the search path; "failed to write whole
// buffer" for a short write. Safe to call from any thread.
#pragma once
#include <chrono>
#include <expected>
#include <string>
#include <vector>

namespace halvi::platform {

enum class Stdio { inherit, null, capture };

struct ProcessOptions {
  // Windows CREATE_NO_WINDOW (0x08000000); a no-op on POSIX.
  bool no_console_window = false;
  Stdio std_in = Stdio::null;
  Stdio std_out = Stdio::inherit;
  Stdio std_err = Stdio::inherit;
};

struct CapturedRun {
  int exit_code = 0;  // on Windows codes of 2^31 and above are negative; POSIX: signal N gives 128+N
  std::string out;    // standard output when captured, else empty
};

// A bare name is looked up on PATH; a name with a separator is used as it is.
std::expected<std::string, std::string> find_program(const std::string& name);

// Starts the program, waits for it, and answers its exit code.
std::expected<int, std::string> run_and_wait(const std::string& program,
                                             const std::vector<std::string>& args,
                                             const ProcessOptions& options = {});

// As run_and_wait, waiting at most `limit`: a child still running then is left to run on (it is
// reaped in the background) and the answer is the error "timed out".
std::expected<int, std::string> run_and_wait_at_most(const std::string& program,
                                                     const std::vector<std::string>& args,
                                                     const ProcessOptions& options,
                                                     std::chrono::milliseconds limit);

// Starts the program with standard output captured (whatever options.std_out says), waits.
std::expected<CapturedRun, std::string> run_capture(const std::string& program,
                                                    const std::vector<std::string>& args,
                                                    ProcessOptions options = {});

// Starts the program and returns at once; the child is reaped in the background so that no
// zombie is left.
std::expected<void, std::string> start_detached(const std::string& program,
                                                const std::vector<std::string>& args,
                                                const ProcessOptions& options = {});

// "<system message> (os error N)" for an errno / GetLastError code.
std::string os_error_text(int code);

}  // namespace halvi::platform
