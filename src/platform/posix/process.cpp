// POSIX child processes: posix_spawn with an argument vector (no shell), the program looked up
// on PATH, standard streams inherited, null or captured.

#include "platform/process.hpp"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <future>
#include <memory>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <utility>

#include "platform/system.hpp"

extern char** environ;

namespace halvi::platform {

namespace {

std::unexpected<std::string> os_failure(int code) { return std::unexpected(os_error_text(code)); }

// The C calls would cut such text at the NUL and run something other than what was asked.
bool holds_nul(const std::string& program, const std::vector<std::string>& args) {
  if (program.find('\0') != std::string::npos) return true;
  for (const auto& a : args)
    if (a.find('\0') != std::string::npos) return true;
  return false;
}

bool is_executable_file(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// A file descriptor closed on scope exit.
struct Fd {
  int fd = -1;
  Fd() = default;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  Fd(Fd&& o) noexcept : fd(std::exchange(o.fd, -1)) {}
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// One spawn: file actions and attributes, the child's pipe ends (closed once the child has
// them) and the parent's read ends of the captured streams.
class Spawn {
 public:
  Spawn() {
    m_actions_ok = ::posix_spawn_file_actions_init(&m_actions) == 0;
    m_attr_ok = ::posix_spawnattr_init(&m_attr) == 0;
  }
  ~Spawn() {
    if (m_actions_ok) ::posix_spawn_file_actions_destroy(&m_actions);
    if (m_attr_ok) ::posix_spawnattr_destroy(&m_attr);
  }
  Spawn(const Spawn&) = delete;
  Spawn& operator=(const Spawn&) = delete;

  Fd out, err;  // the parent's read ends when captured

  std::expected<void, std::string> prepare(const ProcessOptions& options) {
    if (!m_actions_ok || !m_attr_ok) return os_failure(ENOMEM);
    // The child starts with default signal handling and an empty mask, whatever the shell set
    // for itself (an ignored SIGPIPE would otherwise be inherited).
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    if (int rc = ::posix_spawnattr_setsigdefault(&m_attr, &all)) return os_failure(rc);
    if (int rc = ::posix_spawnattr_setsigmask(&m_attr, &none)) return os_failure(rc);
    if (int rc = ::posix_spawnattr_setflags(&m_attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK))
      return os_failure(rc);
    // Standard input has nothing to capture: it gets the null device then.
    Stdio in = options.std_in == Stdio::capture ? Stdio::null : options.std_in;
    if (auto r = plan(in, STDIN_FILENO, nullptr); !r) return r;
    if (auto r = plan(options.std_out, STDOUT_FILENO, &out); !r) return r;
    return plan(options.std_err, STDERR_FILENO, &err);
  }

  std::expected<pid_t, std::string> start(const std::string& path, const std::vector<std::string>& args) {
    std::vector<char*> argv;
    argv.reserve(args.size() + 2);
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    int rc = ::posix_spawn(&pid, path.c_str(), &m_actions, &m_attr, argv.data(), environ);
    m_child_ends.clear();  // the parent must not keep the write ends, or reads never see EOF
    if (rc != 0) return os_failure(rc);
    return pid;
  }

 private:
  std::expected<void, std::string> plan(Stdio how, int child_fd, Fd* parent_end) {
    if (how == Stdio::inherit) return {};
    if (how == Stdio::null) {
      int flags = child_fd == STDIN_FILENO ? O_RDONLY : O_WRONLY;
      if (int rc = ::posix_spawn_file_actions_addopen(&m_actions, child_fd, "/dev/null", flags, 0))
        return os_failure(rc);
      return {};
    }
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return os_failure(errno);
    parent_end->fd = fds[0];
    Fd write_end;
    write_end.fd = fds[1];
    // dup2 clears close-on-exec on the child's copy only.
    if (int rc = ::posix_spawn_file_actions_adddup2(&m_actions, fds[1], child_fd)) return os_failure(rc);
    m_child_ends.push_back(std::move(write_end));
    return {};
  }

  posix_spawn_file_actions_t m_actions;
  posix_spawnattr_t m_attr;
  bool m_actions_ok = false, m_attr_ok = false;
  std::vector<Fd> m_child_ends;
};

int exit_code_of(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return status;
}

std::expected<int, std::string> wait_for(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return os_failure(errno);
  }
  return exit_code_of(status);
}

// Reads both captured streams to their ends at once, so that a child filling one pipe never
// blocks while the parent waits on the other. Standard error is read and dropped.
std::expected<std::string, std::string> drain(Fd& out, Fd& err) {
  std::string text;
  char buffer[65536];
  pollfd fds[2] = {{out.fd, POLLIN, 0}, {err.fd, POLLIN, 0}};
  while (fds[0].fd >= 0 || fds[1].fd >= 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return os_failure(errno);
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        fds[i].fd = -1;  // end of stream (or a read error, treated alike)
        continue;
      }
      if (i == 0) text.append(buffer, static_cast<std::size_t>(n));
    }
  }
  return text;
}

// Spawns, drains what is captured and waits; the child is always reaped.
std::expected<CapturedRun, std::string> run(const std::string& program, const std::vector<std::string>& args,
                                            const ProcessOptions& options) {
  if (holds_nul(program, args)) return os_failure(EINVAL);
  auto path = find_program(program);
  if (!path) return std::unexpected(path.error());
  Spawn spawn;
  if (auto r = spawn.prepare(options); !r) return std::unexpected(r.error());
  auto pid = spawn.start(*path, args);
  if (!pid) return std::unexpected(pid.error());
  auto text = drain(spawn.out, spawn.err);
  auto code = wait_for(*pid);
  if (!code) return std::unexpected(code.error());
  if (!text) return std::unexpected(text.error());
  return CapturedRun{*code, std::move(*text)};
}

// Starts the program with no stream captured (a captured one goes to the null device: nobody
// would read it) and does not wait.
std::expected<pid_t, std::string> spawn_uncaptured(const std::string& program, const std::vector<std::string>& args,
                                                   const ProcessOptions& options) {
  if (holds_nul(program, args)) return os_failure(EINVAL);
  auto path = find_program(program);
  if (!path) return std::unexpected(path.error());
  ProcessOptions uncaptured = options;
  if (uncaptured.std_out == Stdio::capture) uncaptured.std_out = Stdio::null;
  if (uncaptured.std_err == Stdio::capture) uncaptured.std_err = Stdio::null;
  Spawn spawn;
  if (auto r = spawn.prepare(uncaptured); !r) return std::unexpected(r.error());
  return spawn.start(*path, args);
}

// One waiting thread per child reaps it when it ends, so no zombie is left, and hands on its
// exit. It waits on this pid only, never on "any child", so it cannot steal another caller's
// exit status. False when no thread could be had.
bool reap_in_background(pid_t child, std::function<void(std::expected<int, std::string>)> on_exit) {
  try {
    std::thread([child, on_exit = std::move(on_exit)] { on_exit(wait_for(child)); }).detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

}  // namespace

std::expected<std::string, std::string> find_program(const std::string& name) {
  if (name.empty()) return std::unexpected("program not found");
  if (name.find('/') != std::string::npos) return name;
  std::string search = get_env("PATH").value_or("/usr/local/bin:/usr/bin:/bin");
  std::size_t start = 0;
  while (start <= search.size()) {
    std::size_t end = search.find(':', start);
    if (end == std::string::npos) end = search.size();
    std::string dir = search.substr(start, end - start);
    // An empty entry would mean the current folder: never look there for a program.
    if (!dir.empty()) {
      std::string candidate = dir + (dir.back() == '/' ? "" : "/") + name;
      if (is_executable_file(candidate)) return candidate;
    }
    start = end + 1;
  }
  return std::unexpected("program not found");
}

std::expected<int, std::string> run_and_wait(const std::string& program, const std::vector<std::string>& args,
                                             const ProcessOptions& options) {
  auto result = run(program, args, options);
  if (!result) return std::unexpected(result.error());
  return result->exit_code;
}

std::expected<CapturedRun, std::string> run_capture(const std::string& program, const std::vector<std::string>& args,
                                                    ProcessOptions options) {
  options.std_out = Stdio::capture;
  return run(program, args, options);
}

std::expected<int, std::string> run_and_wait_at_most(const std::string& program, const std::vector<std::string>& args,
                                                     const ProcessOptions& options, std::chrono::milliseconds limit) {
  auto pid = spawn_uncaptured(program, args, options);
  if (!pid) return std::unexpected(pid.error());
  // The reaper reports the exit to us while we wait; one that outlives the wait still reaps.
  auto exit = std::make_shared<std::promise<std::expected<int, std::string>>>();
  auto exited = exit->get_future();
  if (!reap_in_background(*pid, [exit](std::expected<int, std::string> code) { exit->set_value(std::move(code)); }))
    return wait_for(*pid);
  if (exited.wait_for(limit) != std::future_status::ready) return std::unexpected("timed out");
  return exited.get();
}

std::expected<void, std::string> start_detached(const std::string& program, const std::vector<std::string>& args,
                                                const ProcessOptions& options) {
  auto pid = spawn_uncaptured(program, args, options);
  if (!pid) return std::unexpected(pid.error());
  // Without a thread the child still runs; it stays a zombie until the shell ends.
  (void)reap_in_background(*pid, [](std::expected<int, std::string>) {});
  return {};
}

}  // namespace halvi::platform
