// The real halvi-pellor as a child process of an end-to-end test, with a private HOME and XDG
// folders (so web-view data, cookies and sign-in files never leak between tests), its output
// streams in files, and fake programs in a folder put first on PATH.
//
//   ShellProcess shell;                       // a fresh private folder
//   shell.add_program("reg", "echo 1065");    // a fake program (shell body)
//   shell.set_env("LANG", "fa_IR.UTF-8");
//   ASSERT_TRUE(shell.start({"https://app.halvi.example/x"})) << ...;
//   ... platform.wait_for_report(...) ...
//   shell.stop();                             // also on destruction
//
// The child runs in its own process group; stop() ends that group (the web view's helper
// processes with it) and reaps the child.
#pragma once
#include <chrono>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace halvi::e2e {

using namespace std::chrono_literals;

class ShellProcess {
 public:
  // program: the executable to run; halvi-pellor of this build by default.
  explicit ShellProcess(std::filesystem::path program = default_program());
  ~ShellProcess();
  ShellProcess(const ShellProcess&) = delete;
  ShellProcess& operator=(const ShellProcess&) = delete;

  static std::filesystem::path default_program();

  const std::filesystem::path& home() const { return m_home; }
  const std::filesystem::path& bin() const { return m_bin; }

  void set_env(const std::string& name, const std::string& value) { m_env[name] = value; }
  void unset_env(const std::string& name) { m_env[name] = std::nullopt; }
  std::filesystem::path add_program(const std::string& name, const std::string& shell_body);

  std::expected<void, std::string> start(const std::vector<std::string>& args = {});
  // Waits for the child to end by itself; its exit code, or none at the time-out.
  std::optional<int> wait_exit(std::chrono::milliseconds timeout = 20s);
  void stop();

  std::string stderr_text() const;
  std::string stdout_text() const;

 private:
  std::filesystem::path m_program, m_root, m_home, m_bin;
  std::map<std::string, std::optional<std::string>> m_env;
  int m_pid = -1;
  std::optional<int> m_exit_code;
};

// The X server's named windows, with title, class and size as xwininfo shows them.
struct XWindow {
  std::string id, title, wm_class;
  int width = 0, height = 0;
};
std::vector<XWindow> x_top_level_windows();

// A screenshot of the whole X screen into the build folder (e2e-screenshots/<name>.png);
// answers the file or the error.
std::expected<std::filesystem::path, std::string> screenshot(const std::string& name);

}  // namespace halvi::e2e
