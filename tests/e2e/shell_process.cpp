/*
 * Runs the program under test in a temporary directory tree with its own home, XDG directories and
 * log files, and ends it together with its helpers. The constructor fills m_env, which start()
 * lays over the inherited environment, so changes to the environment have to be made before
 * start(). From then on m_pid names both the child and its process group, and m_exit_code is
 * filled once the child has been reaped; wait_exit() and stop() decide by these two what is left
 * to do. The free functions at the end look at the X display through the command-line tools
 * xwininfo and import.
 */
#include "shell_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "platform/process.hpp"

extern char** environ;

namespace halvi::e2e {

namespace fs = std::filesystem;

namespace {

// A file that is missing or cannot be opened gives "", so the logs can be asked for before the
// program has been started.
std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Reaps the child if it has ended; answers its exit code (signals as 128 + N).
std::optional<int> try_reap(int pid, bool block) {
  int status = 0;
  // Without block, waitpid returns 0 while the child is still running, which the next line turns
  // into an empty result.
  pid_t r = ::waitpid(pid, &status, block ? 0 : WNOHANG);
  if (r != pid) return std::nullopt;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // For example, a child ended by SIGTERM (15) gives 143 and one ended by SIGKILL (9) gives 137.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return std::nullopt;
}

}  // namespace

fs::path ShellProcess::default_program() { return HALVI_E2E_SHELL; }

ShellProcess::ShellProcess(fs::path program) : m_program(std::move(program)) {
  // mkdtemp writes the generated name over the six X characters in place, so it needs a writable
  // string, which is then used as the root.
  std::string pattern = (fs::temp_directory_path() / "halvi-e2e-shell-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  m_root = pattern;
  m_home = m_root / "home";
  m_bin = m_root / "bin";
  for (const auto& dir : {m_home, m_bin, m_root / "data", m_root / "config", m_root / "cache", m_root / "state"})
    fs::create_directories(dir);
  fs::create_directories(m_root / "runtime");
  // XDG_RUNTIME_DIR has to be accessible to its owner alone; create_directories would leave
  // whatever the umask allows, so the mode is replaced.
  fs::permissions(m_root / "runtime", fs::perms::owner_all, fs::perm_options::replace);
  m_env["HOME"] = m_home.string();
  m_env["XDG_DATA_HOME"] = (m_root / "data").string();
  m_env["XDG_CONFIG_HOME"] = (m_root / "config").string();
  m_env["XDG_CACHE_HOME"] = (m_root / "cache").string();
  m_env["XDG_STATE_HOME"] = (m_root / "state").string();
  m_env["XDG_RUNTIME_DIR"] = (m_root / "runtime").string();
  const char* path = std::getenv("PATH");
  // m_bin comes first, so that a script written by add_program() is found before a system program
  // of the same name.
  m_env["PATH"] = m_bin.string() + ":" + (path ? path : "/usr/bin:/bin");
}

ShellProcess::~ShellProcess() {
  // The process has to be gone before its tree is removed, or it could go on writing there. The
  // error_code overload keeps a failed removal from throwing out of the destructor.
  stop();
  std::error_code ec;
  fs::remove_all(m_root, ec);
}

fs::path ShellProcess::add_program(const std::string& name, const std::string& shell_body) {
  fs::path file = m_bin / name;
  // The stream is a temporary that is closed at the end of this statement, so the script is
  // complete on disk before it is made executable.
  std::ofstream(file, std::ios::trunc) << "#!/bin/sh\n" << shell_body << "\n";
  fs::permissions(file, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
  return file;
}

std::expected<void, std::string> ShellProcess::start(const std::vector<std::string>& args) {
  if (m_pid > 0) return std::unexpected(std::string("already started"));
  std::map<std::string, std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string entry(*e);
    auto eq = entry.find('=');
    if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  // An entry without a value removes the variable even when it was inherited; an entry with a
  // value, the empty string included, replaces it.
  for (const auto& [name, value] : m_env) {
    if (value)
      env[name] = *value;
    else
      env.erase(name);
  }
  std::vector<std::string> env_text;
  for (const auto& [k, v] : env) env_text.push_back(k + "=" + v);
  // The pointers are taken only after env_text is complete, because a growing vector may move its
  // strings. The closing null marks the end of the list; argv below is built in the same way.
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);

  std::vector<std::string> argv_text = {m_program.string()};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, (m_root / "stdout.log").c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, (m_root / "stderr.log").c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  // Group 0 means that the new group's number equals the child's pid, which is why kill() with
  // -m_pid reaches the whole group.
  posix_spawnattr_setpgroup(&attr, 0);  // its own group, so stop() reaches its helpers too
  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, m_program.c_str(), &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  // posix_spawn returns the error number instead of setting errno. m_pid is still unset here, so
  // stop() has nothing to end.
  if (rc != 0) return std::unexpected(platform::os_error_text(rc));
  m_pid = pid;
  return {};
}

std::optional<int> ShellProcess::wait_exit(std::chrono::milliseconds timeout) {
  // A child can be reaped only once, so a known exit code is answered from m_exit_code; before
  // start() the result is empty.
  if (m_exit_code || m_pid <= 0) return m_exit_code;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (auto code = try_reap(m_pid, false)) {
      m_exit_code = code;
      return code;
    }
    std::this_thread::sleep_for(10ms);  // polling a child's end, not waiting on a guess
  }
  return std::nullopt;
}

void ShellProcess::stop() {
  // Nothing is left to wait for when the child was never started or has already been reaped. In
  // the second case its group can still hold helpers, which are killed without a grace period.
  if (m_pid <= 0 || m_exit_code) {
    if (m_pid > 0) ::kill(-m_pid, SIGKILL);  // helpers the shell left behind
    return;
  }
  ::kill(-m_pid, SIGTERM);
  // SIGTERM gives the shell five seconds to end by itself. SIGKILL cannot be caught, so the
  // blocking wait that follows it comes to an end.
  if (!wait_exit(5s)) {
    ::kill(-m_pid, SIGKILL);
    m_exit_code = try_reap(m_pid, true);
  }
  ::kill(-m_pid, SIGKILL);
}

std::string ShellProcess::stderr_text() const { return read_all(m_root / "stderr.log"); }
std::string ShellProcess::stdout_text() const { return read_all(m_root / "stdout.log"); }

std::vector<XWindow> x_top_level_windows() {
  std::vector<XWindow> out;
  // The whole tree, so that a window manager's frames (when there is one) hide nothing.
  auto run = platform::run_capture("xwininfo", {"-root", "-tree"});
  // A failed run gives an empty list, which a caller cannot tell from a screen without named
  // windows.
  if (!run) return out;
  // e.g.   0x1200007 "Pellor": ("halvi-pellor" "Halvi-pellor")  1280x800+0+0  +0+0
  static const std::regex line(R"re(^\s*(0x[0-9a-f]+) (?:"(.*)"|\(has no name\)): (?:\((.*)\))?\s+(\d+)x(\d+)[+-])re");
  std::istringstream in(run->out);
  std::string text;
  while (std::getline(in, text)) {
    std::smatch m;
    if (!std::regex_search(text, m, line) || m[2].length() == 0) continue;
    // For the example line above, the groups are 0x1200007, Pellor, the quoted class names without
    // their parentheses, 1280 and 800. Lines without a title were skipped before this point.
    out.push_back(XWindow{m[1], m[2], m[3], std::stoi(m[4]), std::stoi(m[5])});
  }
  return out;
}

std::expected<fs::path, std::string> screenshot(const std::string& name) {
  fs::path dir = fs::path(HALVI_E2E_OUTPUT_DIR) / "e2e-screenshots";
  std::error_code ec;
  // The error is not examined here: if the directory is missing, import cannot write its file, and
  // the failure is reported below.
  fs::create_directories(dir, ec);
  fs::path file = dir / (name + ".png");
  // Captures the whole screen, not one window. Using a name again overwrites the earlier picture,
  // so a polling caller keeps only the last one.
  auto run = platform::run_and_wait("import", {"-window", "root", file.string()});
  if (!run) return std::unexpected(run.error());
  if (*run != 0) return std::unexpected("import ended with " + std::to_string(*run));
  return file;
}

}  // namespace halvi::e2e
