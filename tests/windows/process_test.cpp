// Child processes on Windows: where programs are found, exit codes, captured streams, and the
// installer line through cmd.exe on awkward paths.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/process.hpp"
#include "platform/windows/program_lookup.hpp"
#include "support.hpp"

namespace halvi::platform {
namespace {

using windows::resolve_program;
using windows::SearchPlaces;

void touch(const std::filesystem::path& p) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p) << "x";
}

// System tools come from their own folders even when the same name waits on PATH or in the
// current folder; other names from the absolute PATH entries only.
TEST(ResolveProgram, SystemToolsFromTheirFoldersOthersFromPath) {
  test::TempFolder root;
  const auto sys = root.path() / L"system32", win = root.path() / L"windows",
             bin = root.path() / L"bin", cwd = root.path() / L"cwd";
  for (auto f : {L"cmd.exe", L"reg.exe", L"msiexec.exe"}) touch(sys / f);
  touch(sys / L"WindowsPowerShell" / L"v1.0" / L"powershell.exe");
  touch(win / L"explorer.exe");
  for (auto f : {L"cmd.exe", L"reg.exe", L"explorer.exe", L"tool.exe", L"other.com", L"run.bat"})
    touch(bin / f);
  touch(cwd / L"planted.exe");
  std::filesystem::create_directories(bin / L"dir.exe");
  std::filesystem::current_path(cwd);
  const SearchPlaces places{sys.wstring(), win.wstring(), {L"relative", L".", bin.wstring()}};

  struct Case {
    std::wstring name;
    std::optional<std::filesystem::path> found;
  };
  const std::vector<Case> cases = {
      {L"cmd", sys / L"cmd.exe"},
      {L"CMD.EXE", sys / L"cmd.exe"},
      {L"reg", sys / L"reg.exe"},
      {L"msiexec", sys / L"msiexec.exe"},
      {L"powershell", sys / L"WindowsPowerShell" / L"v1.0" / L"powershell.exe"},
      {L"explorer.exe", win / L"explorer.exe"},
      {L"tool", bin / L"tool.exe"},
      {L"other", bin / L"other.com"},
      {L"run", std::nullopt},            // a batch file only by its full name
      {L"run.bat", bin / L"run.bat"},
      {L"planted", std::nullopt},        // the current folder is not searched
      {L"dir", std::nullopt},            // a folder is no program
      {L"", std::nullopt},
      {L"C:\\any\\where.exe", std::filesystem::path(L"C:\\any\\where.exe")},
  };
  for (const auto& c : cases) {
    auto found = resolve_program(c.name, places);
    ASSERT_EQ(found.has_value(), c.found.has_value()) << test::u8(c.name);
    if (found) {
      EXPECT_EQ(std::filesystem::path(*found), *c.found) << test::u8(c.name);
    }
  }

  // A system folder without the tool: not found, though PATH has one of that name.
  const SearchPlaces empty_system{(root.path() / L"empty").wstring(), (root.path() / L"empty").wstring(),
                                  {bin.wstring()}};
  for (auto name : {L"cmd", L"reg", L"explorer.exe", L"powershell"})
    EXPECT_FALSE(resolve_program(name, empty_system)) << test::u8(name);
  std::filesystem::current_path(root.path().parent_path());
}

TEST(FindProgram, RealSystemTools) {
  wchar_t sys[MAX_PATH];
  ::GetSystemDirectoryW(sys, MAX_PATH);
  wchar_t win[MAX_PATH];
  ::GetSystemWindowsDirectoryW(win, MAX_PATH);
  // What the installers, the installed-programs query and the launch start.
  struct Case {
    std::string name;
    std::filesystem::path found;
  };
  const std::vector<Case> cases = {
      {"cmd", std::filesystem::path(sys) / L"cmd.exe"},
      {"reg", std::filesystem::path(sys) / L"reg.exe"},
      {"msiexec", std::filesystem::path(sys) / L"msiexec.exe"},
      {"powershell", std::filesystem::path(sys) / L"WindowsPowerShell" / L"v1.0" / L"powershell.exe"},
      {"explorer.exe", std::filesystem::path(win) / L"explorer.exe"},
  };
  for (const auto& c : cases) {
    auto found = find_program(c.name);
    ASSERT_TRUE(found) << c.name << ": " << found.error();
    EXPECT_EQ(test::from_u8(*found), c.found) << c.name;
  }

  EXPECT_EQ(find_program("halvi-no-such-program").error(), "program not found");
  EXPECT_EQ(run_and_wait("halvi-no-such-program", {}).error(), "program not found");
  EXPECT_EQ(run_capture("halvi-no-such-program", {}).error(), "program not found");
  EXPECT_EQ(start_detached("halvi-no-such-program", {}).error(), "program not found");
}

TEST(RunAndWait, ExitCodesAsSigned32Bit) {
  struct Case {
    std::string code;
    int expected;
  };
  const std::vector<Case> cases = {
      {"0", 0}, {"2", 2}, {"2147483647", 2147483647},
      {"0xC0000005", -1073741819},  // access violation
      {"0x80000000", -2147483647 - 1}, {"0xFFFFFFFF", -1},
  };
  for (const auto& c : cases) {
    auto code = run_and_wait(test::u8(test::helper_path()), {"exit", c.code},
                             {.no_console_window = true, .std_out = Stdio::null});
    ASSERT_TRUE(code) << code.error();
    EXPECT_EQ(*code, c.expected) << c.code;
  }
}

// A child that ends within the limit gives its code; one that outruns it is let go.
TEST(RunAndWait, AtMostTheLimit) {
  using namespace std::chrono_literals;
  // A child that ends gets a limit that only a hang reaches (starting a program under Wine on
  // a loaded machine takes seconds); one that sleeps far past a short limit must be answered
  // well before it would end by itself (not much later: the test run waits for the sleeper,
  // which holds the test's output streams).
  struct Case {
    std::vector<std::string> args;
    std::chrono::milliseconds limit;
    std::expected<int, std::string> expected;
    std::chrono::seconds answered_within;
  };
  const std::vector<Case> cases = {
      {{"exit", "3"}, 60s, 3, 60s},
      {{"sleep", "15000"}, 1s, std::unexpected("timed out"), 10s},
  };
  for (const auto& c : cases) {
    const auto started = std::chrono::steady_clock::now();
    auto code = run_and_wait_at_most(test::u8(test::helper_path()), c.args,
                                     {.no_console_window = true, .std_out = Stdio::null}, c.limit);
    EXPECT_EQ(code, c.expected) << c.args[0];
    EXPECT_LT(std::chrono::steady_clock::now() - started, c.answered_within) << c.args[0];
  }
}

// A child that fills its error stream before writing its output must not stall the capture.
TEST(RunCapture, BothStreamsCapturedWithoutStalling) {
  const std::size_t size = 4 * 1024 * 1024;
  const auto started = std::chrono::steady_clock::now();
  auto run = run_capture(test::u8(test::helper_path()), {"flood", std::to_string(size)},
                         {.no_console_window = true, .std_err = Stdio::capture});
  ASSERT_TRUE(run) << run.error();
  EXPECT_EQ(run->exit_code, 0);
  EXPECT_EQ(run->out, std::string(size, 'x'));
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60));
}

TEST(Errors, OsErrorTextAndFailedStarts) {
  // The system's message for the code, without its line break, then the code.
  const std::string text = os_error_text(ERROR_FILE_NOT_FOUND);
  ASSERT_TRUE(text.ends_with(" (os error 2)")) << text;
  const std::string message = text.substr(0, text.size() - std::string(" (os error 2)").size());
  EXPECT_FALSE(message.empty());
  EXPECT_EQ(message.find_first_of("\r\n"), std::string::npos) << text;

  const std::string missing = test::u8(platform::temp_dir() / L"no such dir" / L"x.exe");
  auto result = run_and_wait(missing, {});
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error() == os_error_text(ERROR_PATH_NOT_FOUND) ||
              result.error() == os_error_text(ERROR_FILE_NOT_FOUND))
      << result.error();
  // A program path cannot hold a quote (the line would be misread): refused, nothing started.
  EXPECT_EQ(run_and_wait("C:\\dir\"&calc\\x.exe", {}).error(), os_error_text(ERROR_INVALID_NAME));
  // Bytes that are not UTF-8, or a zero character, cannot become a Windows command line.
  EXPECT_EQ(run_and_wait(test::u8(test::helper_path()), {"exit", "\xff"}).error(),
            os_error_text(ERROR_NO_UNICODE_TRANSLATION));
  EXPECT_EQ(run_and_wait(test::u8(test::helper_path()), {std::string("a\0b", 3)}).error(),
            os_error_text(ERROR_INVALID_PARAMETER));
}

// A batch file is run through cmd.exe by Windows itself, so its arguments get cmd's check.
TEST(BatchFile, ArgumentsGetTheCmdCheck) {
  test::TempFolder folder(L"halvi batch");
  const auto script = folder.path() / L"answer.bat";
  std::ofstream(script) << "@exit /b 5\r\n";
  auto code = run_and_wait(test::u8(script), {"plain", "a&b"}, {.no_console_window = true});
  ASSERT_TRUE(code) << code.error();
  EXPECT_EQ(*code, 5);
  EXPECT_EQ(run_and_wait(test::u8(script), {"a\"&echo x"}).error(), os_error_text(ERROR_INVALID_PARAMETER));
}

// The catalogue installer line: "cmd /C start "" /wait <installer> /S" on folders with spaces,
// "&" and non-ASCII letters; the installer's exit code 2 comes back as 2.
TEST(Installer, ThroughCmdStartWaitOnAwkwardPaths) {
  const std::vector<std::wstring> folders = {L"halvi orvim", L"A&B setup", L"نصب ünï 路径"};
  for (const auto& name : folders) {
    test::TempFolder folder(name);
    const auto installer = folder.path() / L"Setup (2).exe";
    std::filesystem::copy_file(test::helper_path(), installer);
    for (const std::string exit : {"0", "2"}) {
      ASSERT_TRUE(set_env("HALVI_HELPER_EXIT", exit));
      std::filesystem::remove(installer.wstring() + L".ran");
      auto code = run_and_wait("cmd", {"/C", "start", "", "/wait", test::u8(installer), "/S"},
                               {.no_console_window = true});
      ASSERT_TRUE(code) << code.error();
      EXPECT_EQ(*code, std::stoi(exit)) << test::u8(installer);
      const std::string ran = test::read_file(installer.wstring() + L".ran");
      EXPECT_NE(ran.find("/S"), std::string::npos) << ran;
    }
  }
  ASSERT_TRUE(set_env("HALVI_HELPER_EXIT", "0"));
}

TEST(StartDetached, ChildRunsOnItsOwn) {
  test::TempFolder folder(L"halvi detached");
  const auto installer = folder.path() / L"update.exe";
  std::filesystem::copy_file(test::helper_path(), installer);
  ASSERT_TRUE(start_detached(test::u8(installer), {"/S"},
                             {.no_console_window = true, .std_out = Stdio::null,
                              .std_err = Stdio::null}));
  // The marker file is the child's report; removal is the fixture's.
  EXPECT_NE(test::wait_for_text(installer.wstring() + L".ran", "/S").find("/S"), std::string::npos);
}

}  // namespace
}  // namespace halvi::platform
