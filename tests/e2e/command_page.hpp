// Test pages that drive the real shell through its command channel and report what they saw to
// the fake platform, and small waits for what the shell's child programs leave on disk.
#pragma once
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "fake_platform.hpp"
#include "shell_process.hpp"

namespace halvi::e2e {

// Helpers every command page has: call(cmd, args) answers {ok, value} or {ok: false, error};
// until(pred, ms) waits for pred (polled) or the time-out.
inline std::string command_page_helpers() {
  return FakePlatform::report_script() + R"(
async function call(cmd, args) {
  try { return {ok: true, value: await window.__HALVI_SHELL__.core.invoke(cmd, args || {})}; }
  catch (e) { return {ok: false, error: String(e)}; }
}
function until(pred, ms) {
  const end = Date.now() + ms;
  return new Promise(done => (function tick() {
    if (pred() || Date.now() > end) done(); else setTimeout(tick, 20);
  })());
}
)";
}

// A page whose `head` script runs first while the document is parsed, and whose `body` (an
// async function body) runs once the page has loaded.
inline std::string command_page(const std::string& body, const std::string& head = "") {
  return "<!doctype html><html><head><meta charset='utf-8'><script>" + head + "\n" + command_page_helpers() +
         "addEventListener('load', async () => {\n" + body + "\n});</script></head><body>test page</body></html>";
}

inline std::optional<std::string> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The file's text once `done` accepts it, or none at the time-out. A child program that the
// shell started and does not wait for writes it (files have no change event to wait on).
inline std::optional<std::string> wait_for_file(const std::filesystem::path& path,
                                                const std::function<bool(const std::string&)>& done,
                                                std::chrono::milliseconds timeout = 10s) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    auto text = read_file(path);
    if (text && done(*text)) return text;
    if (std::chrono::steady_clock::now() > end) return std::nullopt;
    std::this_thread::sleep_for(20ms);
  }
}

// A fake platform and one shell: the base of tests whose pages report what they saw.
class PanelTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(platform.running()) << platform.error(); }
  // The first report of that kind (a failure, naming the shell's error stream, when none comes).
  nlohmann::json report(const std::string& kind, std::chrono::milliseconds timeout = 30s) {
    auto r = platform.wait_for_report(kind_is(kind), timeout);
    EXPECT_TRUE(r) << "no report " << kind << "\n" << shell.stderr_text();
    return r ? *r : nlohmann::json();
  }

  FakePlatform platform;
  ShellProcess shell;
};

}  // namespace halvi::e2e
