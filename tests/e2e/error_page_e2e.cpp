// The navigation error page in the real program: with the platform unreachable the main window
// shows the shell's own page, which goes back to the start address until the platform answers;
// a navigation cancelled by another one shows nothing; a window the panel opened shows the web
// view's own page.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <thread>

#include "command_page.hpp"
#include "fake_platform.hpp"
#include "halvi/build_settings.hpp"
#include "platform/process.hpp"
#include "shell_process.hpp"

namespace halvi::e2e {
namespace {

const std::string panel_address(build::panel_address);
const std::string panel_path = "/app/pellor";

// A point inside the main window wherever it is placed (at the origin or centred on the
// 1920x1080 screen) and away from the page's centred text.
constexpr int probe_x = 340, probe_y = 160;
// The error page's background, #0b1220.
constexpr int page_rgb[3] = {11, 18, 32};

std::string reporting_page(const std::string& kind, const std::string& extra = "") {
  return "<!doctype html><html><head><meta charset='utf-8'><script>" + FakePlatform::report_script() +
         "addEventListener('load', () => hvReport({kind: '" + kind + "', href: location.href}));" + extra +
         "</script></head><body style='background:#fff'>" + kind + "</body></html>";
}

// The colour of one pixel of a fresh screenshot.
std::optional<std::array<int, 3>> pixel_now(const std::string& shot_name) {
  auto shot = screenshot(shot_name);
  if (!shot) return std::nullopt;
  auto run = platform::run_capture(
      "convert", {shot->string(), "-format", "%[pixel:p{" + std::to_string(probe_x) + "," +
                                                 std::to_string(probe_y) + "}]", "info:"});
  if (!run || run->exit_code != 0) return std::nullopt;
  std::smatch m;
  static const std::regex rgb(R"((\d+),(\d+),(\d+))");
  if (!std::regex_search(run->out, m, rgb)) return std::nullopt;
  return std::array<int, 3>{std::stoi(m[1]), std::stoi(m[2]), std::stoi(m[3])};
}

bool shows_error_page(const std::optional<std::array<int, 3>>& rgb) {
  return rgb && (*rgb)[0] == page_rgb[0] && (*rgb)[1] == page_rgb[1] && (*rgb)[2] == page_rgb[2];
}

// Screenshots until the error page is on screen (or, with shown false, off it) or the
// time-out passes (the screen has no event to wait on; a page's load event comes before its
// paint reaches the screen); the last screenshot is kept under shot_name.
bool wait_for_error_page(const std::string& shot_name, std::chrono::milliseconds timeout, bool shown = true) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (shows_error_page(pixel_now(shot_name)) == shown) return true;
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(200ms);
  }
}

TEST(ErrorPage, UnreachablePlatformShowsThePageThenRetriesTheStartAddress) {
  ShellProcess shell;
  shell.set_env("LANG", "C.UTF-8");
  shell.unset_env("LC_ALL");
  shell.unset_env("LC_MESSAGES");
  ASSERT_TRUE(shell.start()) << shell.stderr_text();  // nothing listens on 443 yet

  ASSERT_TRUE(wait_for_error_page("error-page", 30s)) << "the error page did not appear\n" << shell.stderr_text();

  // The platform comes back: the page's next retry (every 10 s) loads the start address.
  FakePlatform platform;
  ASSERT_TRUE(platform.running()) << platform.error();
  platform.set_page(panel_path, reporting_page("panel"));
  auto request = platform.wait_for_request(panel_path, 25s);
  ASSERT_TRUE(request) << "no retry within 25 s";
  EXPECT_EQ(request->query, "standalone=1&sv=1.0.0.9");
  auto panel = platform.wait_for_report([](const nlohmann::json& r) { return r.value("kind", "") == "panel"; }, 20s);
  ASSERT_TRUE(panel) << shell.stderr_text();
  EXPECT_EQ((*panel)["href"], panel_address);
  EXPECT_TRUE(wait_for_error_page("error-page-recovered", 30s, false)) << "the error page stayed on screen";
}

TEST(ErrorPage, ALaterFailedNavigationRetriesTheStartAddressNotTheFailedOne) {
  FakePlatform platform;
  ASSERT_TRUE(platform.running()) << platform.error();
  // Once it has reported, the panel goes to a port where nobody listens (this machine is the
  // test's own), which fails; it does so once, so that the retry's panel stays.
  platform.set_page(panel_path, "<!doctype html><html><head><script>" + FakePlatform::report_script() + R"(
addEventListener('load', () => {
  const first = !sessionStorage.getItem('left');
  sessionStorage.setItem('left', '1');
  hvReport({kind: 'panel', href: location.href}).finally(() => {
    if (first) location.href = 'https://app.halvi.example:8443/elsewhere';
  });
});</script></head><body>panel</body></html>)");
  ShellProcess shell;
  ASSERT_TRUE(shell.start()) << shell.stderr_text();
  ASSERT_TRUE(platform.wait_for_report([](const nlohmann::json& r) { return r.value("kind", "") == "panel"; }, 30s))
      << shell.stderr_text();

  ASSERT_TRUE(wait_for_error_page("error-page-later", 30s)) << "the error page did not appear\n" << shell.stderr_text();

  // The retry (every 10 s) opens the start address, not the address that failed.
  auto reports = platform.wait_for_reports(2, 25s);
  ASSERT_EQ(reports.size(), 2u) << "no retry within 25 s";
  EXPECT_EQ(reports[1]["kind"], "panel");
  EXPECT_EQ(reports[1]["href"], panel_address);
}

TEST(ErrorPage, ACancelledNavigationShowsNothing) {
  FakePlatform platform;
  ASSERT_TRUE(platform.running()) << platform.error();

  // "/slow" answers only once released (or after 15 s), so the next navigation cancels it.
  struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
  };
  auto gate = std::make_shared<Gate>();
  platform.set_handler("/slow", [gate](const Request&) {
    std::unique_lock lock(gate->mutex);
    gate->changed.wait_for(lock, 15s, [&] { return gate->open; });
    Answer answer;
    answer.body = "slow";
    return answer;
  });
  // The web view stops the page's own requests when a navigation starts, so only a timer can
  // start the second navigation while the first is still waiting for its answer.
  platform.set_page(panel_path, reporting_page("panel", R"(
addEventListener('load', () => {
  location.href = '/slow';
  setTimeout(() => { location.href = '/after'; }, 500);
});)"));
  // A round trip through the shell's event loop: whatever the cancelled navigation made the
  // shell do has been done by the time it answers.
  platform.set_page("/after", reporting_page("after", R"(
addEventListener('load', () => window.__HALVI_SHELL__.core.invoke('halvi_app_ready', {})
  .finally(() => hvReport({kind: 'still', href: location.href})));)"));

  ShellProcess shell;
  ASSERT_TRUE(shell.start()) << shell.stderr_text();
  EXPECT_TRUE(platform.wait_for_request("/slow", 30s));
  auto still = platform.wait_for_report([](const nlohmann::json& r) { return r.value("kind", "") == "still"; }, 30s);
  {
    std::lock_guard lock(gate->mutex);
    gate->open = true;
  }
  gate->changed.notify_all();
  ASSERT_TRUE(still) << "the page after the cancelled navigation was replaced\n" << shell.stderr_text();
  EXPECT_EQ((*still)["href"], "https://app.halvi.example/after");
  EXPECT_FALSE(shows_error_page(pixel_now("cancelled-navigation")));
}

namespace fs = std::filesystem;

// The darkest channel value (0 to 1) of one top-level window's contents, when it has that title.
std::optional<double> darkest_in_window(const std::string& title, const std::string& shot_name) {
  for (const auto& w : x_top_level_windows()) {
    if (w.title != title) continue;
    auto file = fs::path(HALVI_E2E_OUTPUT_DIR) / "e2e-screenshots" / (shot_name + ".png");
    fs::create_directories(file.parent_path());
    if (platform::run_and_wait("import", {"-window", w.id, file.string()}).value_or(1) != 0) return std::nullopt;
    auto run = platform::run_capture("convert", {file.string(), "-format", "%[fx:minima]", "info:"});
    if (!run || run->exit_code != 0) return std::nullopt;
    return std::stod(run->out);
  }
  return std::nullopt;
}

TEST(ErrorPage, AWindowThePanelOpenedShowsTheWebViewsOwnPage) {
  FakePlatform platform;
  ASSERT_TRUE(platform.running()) << platform.error();
  // Nothing listens on port 8444 of the panel's host.
  platform.set_page(panel_path, command_page(R"(
const opened = await call('halvi_open_window', {url: 'https://app.halvi.example:8444/battle', label: 'halvi-battle', title: 'Battle'});
await hvReport({kind: 'opened', opened});)"));
  ShellProcess shell;
  shell.set_env("LANG", "C.UTF-8");
  shell.unset_env("LC_ALL");
  shell.unset_env("LC_MESSAGES");
  ASSERT_TRUE(shell.start()) << shell.stderr_text();
  auto opened = platform.wait_for_report(kind_is("opened"), 30s);
  ASSERT_TRUE(opened) << shell.stderr_text();
  ASSERT_EQ((*opened)["opened"]["ok"], true) << opened->dump();
  // The web view's page is dark text on white; a blank view has no dark pixel (the screen has
  // no event to wait on).
  const auto end = std::chrono::steady_clock::now() + 30s;
  std::optional<double> darkest;
  while (!(darkest && *darkest < 0.5) && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(200ms);
    darkest = darkest_in_window("Battle", "opened-window-error");
  }
  ASSERT_TRUE(darkest) << "no window titled Battle\n" << shell.stderr_text();
  EXPECT_LT(*darkest, 0.5) << "the opened window is blank";
}

}  // namespace
}  // namespace halvi::e2e
