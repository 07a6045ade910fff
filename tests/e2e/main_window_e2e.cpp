// The main window of the real program against the fake platform: the address it opens, the
// values the initialization script hands to the page, its size and title, top frame only.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fake_platform.hpp"
#include "halvi/build_settings.hpp"
#include "shell_process.hpp"

namespace halvi::e2e {
namespace {

const std::string panel_address(build::panel_address);
// The tests serve their page here, so this has to be the path part of panel_address; otherwise the
// window would get the 404 answer and no report would arrive.
const std::string panel_path = "/app/pellor";

// A page that reports what the initialization script left for it, and holds an inner frame
// that reports the same from inside.
std::string reporting_page() {
  // seen("panel") runs while the head is parsed, so it catches only values that were set before
  // the page's own scripts. Only w and h are read again at load. A missing variable is reported as
  // null, which keeps it apart from one that is set to "".
  return "<!doctype html><html><head><meta charset='utf-8'><title>fake panel</title><script>" +
         FakePlatform::report_script() + R"(
function seen(kind) {
  return {kind: kind, href: location.href, top: window === window.top,
          panel: "__HV_PANEL_URL" in window ? window.__HV_PANEL_URL : null,
          lang: "__HV_BOOT_LANG" in window ? window.__HV_BOOT_LANG : null,
          w: window.innerWidth, h: window.innerHeight};
}
const early = seen("panel");
addEventListener("load", () => { early.w = window.innerWidth; early.h = window.innerHeight; hvReport(early); });
</script></head><body><h1>Fake panel</h1><iframe src="/frame" width="300" height="100"></iframe></body></html>)";
}

std::string frame_page() {
  // Reports at once and tests with "in", so a variable that exists but holds undefined would still
  // count as defined.
  return "<!doctype html><html><head><script>" + FakePlatform::report_script() + R"(
hvReport({kind: "frame", top: window === window.top,
          panel_defined: "__HV_PANEL_URL" in window, lang_defined: "__HV_BOOT_LANG" in window});
</script></head><body>inner frame</body></html>)";
}

void serve_test_pages(FakePlatform& platform, const std::vector<std::string>& paths) {
  for (const auto& path : paths) platform.set_page(path, reporting_page());
  // reporting_page() embeds "/frame" by a relative address, so each platform that serves the page
  // needs this one too; without it the frame would load a 404 answer and send no report.
  platform.set_page("/frame", frame_page());
}

std::optional<XWindow> window_titled(const std::string& title) {
  // Titles must match exactly and the first match wins. An empty result can also mean that
  // xwininfo could not be run, since the list is empty then.
  for (const auto& w : x_top_level_windows())
    if (w.title == title) return w;
  return std::nullopt;
}

TEST(MainWindow, OpensThePanelWithTheBootValuesInTheTopFrameOnly) {
  FakePlatform platform;
  ASSERT_TRUE(platform.running()) << platform.error();
  serve_test_pages(platform, {panel_path});
  ShellProcess shell;
  // LC_ALL and LC_MESSAGES take precedence over LANG, so values inherited from the machine that
  // runs the test would otherwise decide the language.
  shell.set_env("LANG", "C.UTF-8");
  shell.unset_env("LC_ALL");
  shell.unset_env("LC_MESSAGES");
  ASSERT_TRUE(shell.start());

  auto panel = platform.wait_for_report(kind_is("panel"));
  ASSERT_TRUE(panel) << shell.stderr_text();
  EXPECT_EQ((*panel)["href"], panel_address);
  EXPECT_EQ((*panel)["panel"], panel_address);
  EXPECT_EQ((*panel)["lang"], "");  // no registry tool, no installer language
  EXPECT_EQ((*panel)["top"], true);
  EXPECT_EQ((*panel)["w"], 1280);
  EXPECT_EQ((*panel)["h"], 800);

  // The frame's report usually comes in before the panel's, because the panel waits for its load
  // event, which waits for the frame. The order does not matter here, as the wait searches all the
  // reports kept so far.
  auto frame = platform.wait_for_report(kind_is("frame"));
  ASSERT_TRUE(frame);
  EXPECT_EQ((*frame)["top"], false);
  EXPECT_EQ((*frame)["panel_defined"], false);
  EXPECT_EQ((*frame)["lang_defined"], false);

  // The page's own title is "fake panel", so finding "Pellor" also shows that the window does not
  // take its title from the page.
  auto window = window_titled("Pellor");
  ASSERT_TRUE(window) << "no top-level window titled Pellor";
  auto shot = screenshot("main-window");
  // The message after << is evaluated only when the check fails, which matters because error() may
  // not be called on an expected that holds a value.
  EXPECT_TRUE(shot) << shot.error();
}

TEST(MainWindow, PersianInstallerValueAndInterfaceLanguage) {
  FakePlatform platform;
  ASSERT_TRUE(platform.running()) << platform.error();
  serve_test_pages(platform, {panel_path});
  ShellProcess shell;
  // Puts a script named reg first on the shell's PATH, so it has to be written before start(). It
  // saves its arguments and prints a registry listing with CRLF line ends, whose value 1065 has to
  // reach the page as "fa". Four backslashes in this source are two in the script, and printf
  // prints them as one.
  shell.add_program("reg",
                    "printf '%s\\n' \"$*\" > \"$HOME/reg-args\"\n"
                    "printf '\\r\\nHKEY_CURRENT_USER\\\\Software\\\\halvi\\\\Halvi-pellor\\r\\n"
                    "    Installer Language    REG_SZ    1065\\r\\n\\r\\n'");
  shell.set_env("LANG", "fa_IR.UTF-8");
  shell.unset_env("LC_ALL");
  shell.unset_env("LC_MESSAGES");
  ASSERT_TRUE(shell.start());

  auto panel = platform.wait_for_report(kind_is("panel"));
  ASSERT_TRUE(panel) << shell.stderr_text();
  EXPECT_EQ((*panel)["lang"], "fa");
  EXPECT_EQ((*panel)["panel"], panel_address);
  EXPECT_TRUE(window_titled("پلور")) << "no top-level window titled پلور";
}

TEST(MainWindow, FirstArgumentOnThePanelHostIsOpenedAsTyped) {
  const std::string typed = "https://APP.halvi.example:8443/Some/Path?Q=1";
  // The typed address names port 8443, so a second platform listens there. The page reports to its
  // own origin, and so its report arrives at other_port and not at platform.
  FakePlatform platform, other_port(8443);
  ASSERT_TRUE(platform.running()) << platform.error();
  ASSERT_TRUE(other_port.running()) << other_port.error();
  serve_test_pages(platform, {panel_path});
  serve_test_pages(other_port, {"/Some/Path"});
  ShellProcess shell;
  ASSERT_TRUE(shell.start({typed, "https://app.halvi.example/second"}));

  auto page = other_port.wait_for_report(kind_is("panel"));
  ASSERT_TRUE(page) << shell.stderr_text();
  // The browser lower-cases the host when it parses the address, but leaves the case of the path
  // and the query alone.
  EXPECT_EQ((*page)["href"], "https://app.halvi.example:8443/Some/Path?Q=1");
  EXPECT_EQ((*page)["panel"], typed);  // as typed, capitals included
  EXPECT_TRUE(platform.requests_to(panel_path).empty());
}

TEST(MainWindow, OtherFirstArgumentsGiveThePanelAddress) {
  // Each entry misses in a different way: the scheme is not https, the host is a sibling, the host
  // has extra text in front or behind, or the text is no address at all.
  const std::vector<std::string> rejected = {
      "http://app.halvi.example/elsewhere",
      "https://www.halvi.example/elsewhere",
      "https://xapp.halvi.example/elsewhere",
      "https://app.halvi.example.halvi.example/elsewhere",
      "not an address",
  };
  for (const auto& argument : rejected) {
    // A fresh platform in each round means that a report of an earlier round cannot satisfy this
    // one. The shell is declared after it and so is destroyed first, and port 443 is free again
    // for the next round.
    FakePlatform platform;
    ASSERT_TRUE(platform.running()) << platform.error();
    // "/elsewhere" is served as well, so a wrongly accepted address would send a report with the
    // wrong href instead of only running into the time-out.
    serve_test_pages(platform, {panel_path, "/elsewhere"});
    ShellProcess shell;
    ASSERT_TRUE(shell.start({argument}));
    auto panel = platform.wait_for_report(kind_is("panel"));
    ASSERT_TRUE(panel) << argument << "\n" << shell.stderr_text();
    EXPECT_EQ((*panel)["href"], panel_address) << argument;
    EXPECT_EQ((*panel)["panel"], panel_address) << argument;
    EXPECT_TRUE(platform.requests_to("/elsewhere").empty()) << argument;
    // Stopped before stderr is read, so that the search covers everything the shell wrote.
    shell.stop();
    EXPECT_EQ(shell.stderr_text().find(argument), std::string::npos) << "a rejected argument is dropped silently";
  }
}

TEST(MainWindow, AStartAddressThatIsNotWebOpensTheBuiltInPage) {
  FakePlatform platform;
  ASSERT_TRUE(platform.running()) << platform.error();
  // No page is set on the platform for this program: its built-in page sends the "builtin" report
  // itself, and report_path answers without a route.
  ShellProcess shell(HALVI_E2E_BUILTIN_SHELL);
  ASSERT_TRUE(shell.start());
  auto seen = platform.wait_for_report(kind_is("builtin"));
  ASSERT_TRUE(seen) << shell.stderr_text();
  EXPECT_EQ((*seen)["href"], "halvi-app://localhost/index.html");
  EXPECT_EQ((*seen)["panel"], "index.html");
  EXPECT_EQ((*seen)["lang"], "");
  EXPECT_EQ((*seen)["top"], true);
  EXPECT_TRUE(platform.requests_to(panel_path).empty());
  auto shot = screenshot("builtin-page");
  EXPECT_TRUE(shot) << shot.error();
}

}  // namespace
}  // namespace halvi::e2e

namespace halvi::e2e {
namespace {

TEST(ShellProcessExit, NoDisplayEndsWith101AndTheFrameworksError) {
  ShellProcess shell;
  shell.unset_env("DISPLAY");
  shell.unset_env("WAYLAND_DISPLAY");
  ASSERT_TRUE(shell.start());
  // wait_exit() gives an empty optional when the shell is still running at the time-out, so a hang
  // fails here too.
  EXPECT_EQ(shell.wait_exit(), 101) << shell.stderr_text();
  // rfind with position 0 can match only at the start of the text, so the error has to be the
  // first thing on stderr.
  EXPECT_EQ(shell.stderr_text().rfind("error while running halvi desktop shell: ", 0), 0u) << shell.stderr_text();
  EXPECT_EQ(shell.stdout_text(), "");
}

TEST(ShellProcessExit, BothSwitchesRunTheStateModeWithoutAWindow) {
  auto run = [](const std::vector<std::string>& args) {
    ShellProcess shell;
    // The ASSERT_ macros leave the enclosing function with a plain return, which a lambda that
    // returns a value cannot do; hence EXPECT_ here. args must not be empty, because front() is
    // used below.
    EXPECT_TRUE(shell.start(args));
    auto code = shell.wait_exit();
    EXPECT_TRUE(code) << "still running with " << args.front();
    return std::pair{code, shell.stdout_text()};
  };
  const auto state_alone = run({"--halvi-signin-state"});
  ASSERT_TRUE(state_alone.first);
  EXPECT_FALSE(state_alone.second.empty());
  const std::vector<std::vector<std::string>> both = {
      {"--halvi-signout", "--halvi-signin-state"},
      {"--halvi-signin-state", "--halvi-signout"},
      {"https://app.halvi.example/", "--halvi-signout", "x", "--halvi-signin-state"},
  };
  // Compares exit code and output together with the run that had the state switch alone, so
  // neither the order of the switches nor the extra arguments may change either.
  for (const auto& args : both) EXPECT_EQ(run(args), state_alone) << args.front();
  EXPECT_FALSE(window_titled("Pellor"));
}

}  // namespace
}  // namespace halvi::e2e
