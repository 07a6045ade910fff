// The POSIX process layer against real child processes: fake programs written into a folder put
// first on PATH.
#include "platform/process.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/process_fake_programs.hpp"

namespace halvi::platform {
namespace {

using halvi::test::FakePrograms;

TEST(Process, FindProgramLooksOnPathOnly) {
  FakePrograms fake;
  auto tool = fake.add("halvi-fake-tool");
  std::filesystem::create_directory(fake.folder() / "halvi-fake-folder");
  halvi::test::write_file(fake.folder() / "halvi-fake-plain", "not a program");

  EXPECT_EQ(find_program("halvi-fake-tool").value(), tool.string());
  EXPECT_EQ(find_program("sh").value().substr(0, 1), "/");
  for (const char* missing : {"halvi-no-such-program", "halvi-fake-folder", "halvi-fake-plain", ""})
    EXPECT_EQ(find_program(missing).error(), "program not found") << missing;
  // A name with a separator is used as it is, whether it exists or not.
  EXPECT_EQ(find_program("./relative/thing").value(), "./relative/thing");
}

TEST(Process, ExitCodes) {
  FakePrograms fake;
  struct Case {
    std::string body;
    int code;
  };
  const std::vector<Case> cases = {
      {"exit 0", 0}, {"exit 2", 2}, {"exit 255", 255}, {"kill -TERM $$", 128 + 15}, {"kill -KILL $$", 128 + 9}};
  for (const auto& c : cases) {
    fake.add_script("halvi-fake-exit", c.body);
    EXPECT_EQ(run_and_wait("halvi-fake-exit", {}).value(), c.code) << c.body;
  }
}

TEST(Process, ArgumentsArriveByteForByteWithoutAShell) {
  FakePrograms fake;
  fake.add("halvi-fake-args");
  const std::vector<std::string> args = {"/C", "start", "", "a b\tc", "\"quoted\"", "$HOME", "*", "a;b|c&d",
                                         "line\nbreak", "پلور", "\\\\server\\share\\"};
  ASSERT_EQ(run_and_wait("halvi-fake-args", args).value(), 0);
  EXPECT_EQ(fake.args_of("halvi-fake-args").value(), args);
}

TEST(Process, CaptureReadsOutputAndDrainsStandardError) {
  FakePrograms fake;
  // A megabyte on standard error first: a parent that read only standard output would hang.
  fake.add_script("halvi-fake-noisy",
                  "head -c 1048576 /dev/zero >&2\n"
                  "printf 'first\\nsecond'\n"
                  "head -c 1048576 /dev/zero | tr '\\0' x\n"
                  "exit 3");
  ProcessOptions options;
  options.std_err = Stdio::capture;
  auto run = run_capture("halvi-fake-noisy", {}, options).value();
  EXPECT_EQ(run.exit_code, 3);
  ASSERT_EQ(run.out.size(), 12u + 1048576u);
  EXPECT_EQ(run.out.substr(0, 12), "first\nsecond");
  EXPECT_EQ(run.out.find_first_not_of('x', 12), std::string::npos);
}

TEST(Process, StandardInputIsTheNullDevice) {
  FakePrograms fake;
  fake.add_script("halvi-fake-reader", "if read line; then echo \"got:$line\"; else echo eof; fi");
  EXPECT_EQ(run_capture("halvi-fake-reader", {}).value().out, "eof\n");
}

TEST(Process, StartFailuresAreOsErrorTexts) {
  FakePrograms fake;
  auto plain = halvi::test::write_file(fake.folder() / "plain.appimage", "data");
  ::chmod(plain.c_str(), 0600);
  const std::string missing = (fake.folder() / "missing.appimage").string();

  EXPECT_EQ(run_and_wait("halvi-no-such-program", {}).error(), "program not found");
  EXPECT_EQ(run_capture("halvi-no-such-program", {}).error(), "program not found");
  EXPECT_EQ(start_detached("halvi-no-such-program", {}).error(), "program not found");
  EXPECT_EQ(start_detached(plain.string(), {}).error(), "Permission denied (os error 13)");
  EXPECT_EQ(run_and_wait(missing, {}).error(), "No such file or directory (os error 2)");
  EXPECT_EQ(os_error_text(2), "No such file or directory (os error 2)");

  // Text holding a NUL is refused whole rather than cut short at it.
  fake.add("halvi-fake-nul");
  const std::string nul(1, '\0');
  EXPECT_EQ(run_and_wait("halvi-fake-nul", {"ab" + nul + "cd"}).error(), "Invalid argument (os error 22)");
  EXPECT_EQ(run_capture("halvi-fake-nul" + nul + "x", {}).error(), "Invalid argument (os error 22)");
  EXPECT_EQ(start_detached("halvi-fake-nul", {"a", nul}).error(), "Invalid argument (os error 22)");
  EXPECT_FALSE(fake.ran("halvi-fake-nul"));
}

TEST(Process, DetachedChildRunsOnAndIsReaped) {
  FakePrograms fake;
  const auto go = fake.folder() / "go";
  // The child waits for the test's signal file, so it is certainly still running on return.
  fake.add("halvi-fake-installer", 0, "while [ ! -e '" + go.string() + "' ]; do sleep 0.01; done");
  ProcessOptions options;
  options.std_out = Stdio::null;
  options.std_err = Stdio::null;
  options.no_console_window = true;
  ASSERT_TRUE(start_detached("halvi-fake-installer", {"/S"}, options).has_value());
  EXPECT_EQ(fake.args_of("halvi-fake-installer").value(), std::vector<std::string>{"/S"});
  const int pid = fake.pid_of("halvi-fake-installer").value();
  EXPECT_FALSE(halvi::test::process_gone(pid));

  halvi::test::write_file(go, "");
  // Reaped in the background: the entry vanishes instead of staying a zombie.
  EXPECT_TRUE(halvi::test::wait_until([&] { return halvi::test::process_gone(pid); }));
}

}  // namespace
}  // namespace halvi::platform
