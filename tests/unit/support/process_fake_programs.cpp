/*
 * Writes shell scripts into a temporary folder on PATH and reads back what they recorded. A script
 * made by add() leaves three files beside itself, in this order: .pid, .args and .done. ran()
 * looks for the last one and args_of() waits for it before reading, whereas pid_of() needs just
 * the first.
 */
#include "process_fake_programs.hpp"

#include <cstdlib>

#include "platform/system.hpp"

namespace halvi::test {

namespace fs = std::filesystem;

namespace {
#ifdef _WIN32
constexpr char path_separator = ';';
#else
constexpr char path_separator = ':';
#endif

std::string search_path(const fs::path& folder, FakePrograms::PathMode mode) {
  std::string path = platform::path_to_utf8(folder);
  // With PATH "/usr/bin", the mode first gives "folder:/usr/bin" on POSIX; the mode only, or an
  // unset PATH, gives the folder alone.
  if (auto old = platform::get_env("PATH"); old && mode == FakePrograms::PathMode::first)
    path += path_separator + *old;
  return path;
}
}  // namespace

// folder() can be used here because m_folder is declared before m_path and so already exists.
// Destruction runs the other way: m_path goes before the folder is removed.
FakePrograms::FakePrograms(PathMode mode) : m_path("PATH", search_path(folder(), mode)) {}

FakePrograms::~FakePrograms() = default;

fs::path FakePrograms::add_script(const std::string& name, const std::string& body) {
  fs::path file = folder() / name;
  write_file(file, "#!/bin/sh\n" + body + "\n");
  // A file written through a stream gets no execute permission, and without it the script could
  // not be started by name.
  fs::permissions(file, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
  return file;
}

fs::path FakePrograms::add(const std::string& name, int exit_code, const std::string& before_exit) {
  // NUL-separated arguments, then a marker, so a reader never sees half a record. Shell
  // built-ins only: the fake folder may be the whole PATH.
  std::string base = (folder() / name).string();
  // The paths stand in single quotes in the script, so neither the folder nor the name may contain
  // one. .done is written before before_exit runs, so ran() can be true while the program is still
  // going.
  return add_script(name,
                    "echo $$ > '" + base + ".pid'\n"
                    "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > '" + base + ".args'\n"
                    ": > '" + base + ".done'\n" +
                        before_exit + "\nexit " + std::to_string(exit_code));
}

bool FakePrograms::ran(const std::string& name) const { return fs::exists(folder() / (name + ".done")); }

std::optional<std::vector<std::string>> FakePrograms::args_of(const std::string& name,
                                                              std::chrono::milliseconds timeout) const {
  if (!wait_until([&] { return ran(name); }, timeout)) return std::nullopt;
  std::string bytes = read_file(folder() / (name + ".args"));
  std::vector<std::string> args;
  std::size_t start = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Each NUL ends one argument, so empty ones survive: "a\0\0" gives "a" and "". An empty file
    // gives an empty list, not nullopt.
    if (bytes[i] == '\0') {
      args.push_back(bytes.substr(start, i - start));
      start = i + 1;
    }
  }
  return args;
}

std::optional<int> FakePrograms::pid_of(const std::string& name) const {
  fs::path file = folder() / (name + ".pid");
  if (!fs::exists(file)) return std::nullopt;
  return std::atoi(read_file(file).c_str());
}

bool process_gone(int pid) {
  // A zombie keeps its /proc entry (state Z) until it is reaped.
  return !fs::exists("/proc/" + std::to_string(pid));
}

}  // namespace halvi::test
