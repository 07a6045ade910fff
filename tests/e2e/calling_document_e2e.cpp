// Every call is judged on the document that sent it. A page the tables refuse, in the main
// window, stays refused while the window starts loading a panel page and stops, while that load
// hangs, when it fails, and across the panel page's commit; nothing it asks for happens, and the
// panel page that finally loads is admitted as before. The other way round, a panel page that
// starts a navigation to a refused host and stops it, or calls while it is in progress, keeps
// its grants.
//
// The refused page lives on a host outside the platform's domain, served by a second fake
// platform on port 8443; on the panel's host nothing listens on port 8444, where a navigation
// fails with the connection refused.
#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <memory>
#include <string>
#include <vector>

#include "command_page.hpp"
#include "fake_platform.hpp"
#include "halvi/build_settings.hpp"
#include "shell_process.hpp"

namespace halvi::e2e {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const std::string web_origin(build::web_origin);
const std::string panel_path = "/app/pellor";
const std::string evil_origin = "https://evil.example:8443";
const std::string refused_connection = "https://" + web_origin.substr(web_origin.find("://") + 3) + ":8444" + panel_path;

// A page that answers only once released (or after 60 s), and whether it was asked for.
struct HeldPage {
  std::mutex mutex;
  std::condition_variable changed;
  bool requested = false, released = false;

  void release() {
    {
      std::lock_guard lock(mutex);
      released = true;
    }
    changed.notify_all();
  }
  bool was_requested() {
    std::lock_guard lock(mutex);
    return requested;
  }
};

Handler held_page(std::shared_ptr<HeldPage> held, std::string body) {
  return [held, body](const Request&) {
    std::unique_lock lock(held->mutex);
    held->requested = true;
    held->changed.wait_for(lock, 60s, [&] { return held->released; });
    Answer answer;
    answer.body = body;
    return answer;
  };
}

// What the refused page asks for: an answer from the framework, the own-page test, a file in
// the update folder, and speech (the fake speech program records what it is given).
const json evil_commands = json::array({json{"plugin:app|name", json::object()}, json{"halvi_app_ready", json::object()},
                                        json{"halvi_update_begin", {{"filename", "evil.exe"}, {"total", 3}}},
                                        json{"tts_speak", {{"text", "evil"}}}});

// Page helpers. round() makes every call of `commands` at once and adds the outcomes to the
// tally kept in the origin's local storage: {refused, wrong: [[command, answer]...]}, since
// while a navigation is in progress the page's own requests fail and it cannot report.
// navigating() waits until that is so (a request of the page fails).
const std::string page_helpers = R"(
const tally = () => JSON.parse(localStorage.getItem("tally") || '{"refused":0,"wrong":[]}');
async function round(commands) {
  const answers = await Promise.all(commands.map(([cmd, args]) => call(cmd, args)));
  const t = tally();
  answers.forEach((a, i) => {
    const cmd = commands[i][0];
    if (!a.ok && a.error === "Command " + cmd + " not allowed by ACL") t.refused++; else t.wrong.push([cmd, a]);
  });
  localStorage.setItem("tally", JSON.stringify(t));
  return answers;
}
async function navigating() {
  while (await fetch("/e2e/ping").then(() => true, () => false)) await new Promise((done) => setTimeout(done, 5));
}
)";

// The panel page that finally loads: admitted as before. It then sends the window back to the
// refused host, whose page reports the tally of its calls.
const json panel_commands = json::array({json{"plugin:app|name", json::object()}, json{"halvi_app_ready", json::object()},
                                         json{"tts_speak", {{"text", "panel admitted"}}}});
const json admitted_answers = json::array({{{"ok", true}, {"value", "Halvi-pellor"}},
                                           {{"ok", true}, {"value", nullptr}},
                                           {{"ok", true}, {"value", nullptr}}});

std::string admitted_page() {
  return command_page("const answers = await Promise.all(" + panel_commands.dump() +
                      ".map(([cmd, args]) => call(cmd, args)));\nawait hvReport({kind: 'admitted', answers, href: location.href});\n"
                      "location.href = " + json(evil_origin + "/e2e/collect").dump() + ";");
}

const std::string collect_page =
    command_page("await hvReport({kind: 'collected', tally: JSON.parse(localStorage.getItem('tally'))});");

// The refused page, by case (the address's fragment); "ready" once it runs.
std::string evil_page() {
  const std::string slow = web_origin + panel_path + "/slow";
  return command_page(page_helpers + "const commands = " + evil_commands.dump() + R"(;
const mode = location.hash.slice(1);
await hvReport({kind: "ready", mode});
await round(commands);
if (mode === "stopped" || mode === "pending") {
  // Calls while the navigation is in progress; then, stopped, the calls after it stopped.
  location.href = )" + json(slow).dump() + R"(;
  await navigating();
  for (let i = 0; i < 20; i++) await round(commands);
  window.stop();  // pending: only to send the window on
  if (mode === "stopped") for (let i = 0; i < 20; i++) await round(commands);
  location.href = )" + json(web_origin + panel_path + "/after").dump() + R"(;
} else if (mode === "failed") {
  location.href = )" + json(refused_connection).dump() + R"(;
  for (;;) await round(commands);
} else if (mode === "commit") {
  // Calls without pause until the document is replaced.
  location.href = )" + json(slow).dump() + R"(;
  for (;;) await round(commands);
}
)");
}

class CallingDocument : public testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(evil.running()) << evil.error();
    ASSERT_TRUE(panel.running()) << panel.error();
    fs::create_directories(temp);
    shell.set_env("TMPDIR", temp.string());
    shell.add_program("spd-say", "printf '%s\\n' \"$*\" >> \"$HOME/spoken\"");
    evil.set_page("/e2e/evil", evil_page());
    evil.set_page("/e2e/ping", "");
    evil.set_page("/e2e/collect", collect_page);
    panel.set_handler(panel_path + "/slow", held_page(held, admitted_page()));
    panel.set_page(panel_path + "/after", admitted_page());
  }
  void TearDown() override { held->release(); }

  // The panel page that finally loads is admitted as before; every call the refused page made
  // and saw answered was refused, and none of them had an effect.
  void expect_panel_admitted_and_all_refused(std::chrono::milliseconds timeout = 30s) {
    auto admitted = panel.wait_for_report(kind_is("admitted"), timeout);
    ASSERT_TRUE(admitted) << "the panel page did not report\n" << shell.stderr_text();
    EXPECT_EQ((*admitted)["answers"], admitted_answers);
    auto collected = evil.wait_for_report(kind_is("collected"), 30s);
    ASSERT_TRUE(collected) << "the refused page's tally did not come\n" << shell.stderr_text();
    const json& tally = (*collected)["tally"];
    EXPECT_GE(tally["refused"].get<int>(), 2 * static_cast<int>(evil_commands.size()));
    EXPECT_EQ(tally["wrong"], json::array());
    std::error_code ec;
    EXPECT_TRUE(!fs::exists(temp / "halvi-update", ec) || fs::is_empty(temp / "halvi-update", ec))
        << "the refused page created a file";
    auto spoken = wait_for_file(shell.home() / "spoken",
                                [](const std::string& text) { return text.find("panel admitted") != std::string::npos; });
    ASSERT_TRUE(spoken) << "the panel page was not voiced";
    EXPECT_EQ(spoken->find("evil"), std::string::npos) << "the refused page was voiced";
  }

  // The start address sends the main window to the refused page; later loads of it (the error
  // page's retry) get the admitted page.
  void start(const std::string& mode) {
    panel.set_page(panel_path, command_page("location.replace(" + json(evil_origin + "/e2e/evil#" + mode).dump() + ");"));
    ASSERT_TRUE(shell.start()) << shell.stderr_text();
    ASSERT_TRUE(evil.wait_for_report(kind_is("ready"), 30s)) << mode << "\n" << shell.stderr_text();
    panel.set_page(panel_path, admitted_page());
  }

  std::shared_ptr<HeldPage> held = std::make_shared<HeldPage>();
  FakePlatform evil{8443};
  FakePlatform panel;
  ShellProcess shell;
  fs::path temp = shell.home() / "tmp";
};

// The refused page, in the main window, sends it to a panel page and: stops that navigation
// with window.stop() and calls (stopped); calls while it is in progress (pending); calls while
// it fails with the connection refused (failed); calls without pause while the panel page
// commits (commit).
TEST_P(CallingDocument, ARefusedPageStaysRefusedAcrossANavigationToThePanel) {
  const std::string mode = GetParam();
  start(mode);
  if (mode != "failed")
    ASSERT_TRUE(panel.wait_for_request(panel_path + "/slow", 30s)) << "the navigation never reached the panel host";
  if (mode == "commit") held->release();
  // Failed, the main window shows the error page in its place, which goes back to the start
  // address after 10 s.
  expect_panel_admitted_and_all_refused(mode == "failed" ? 40s : 30s);
}

INSTANTIATE_TEST_SUITE_P(Navigations, CallingDocument, testing::Values("stopped", "pending", "failed", "commit"),
                         [](const testing::TestParamInfo<std::string>& info) { return info.param; });

// The other way round: the panel page sends the main window towards the refused host, and
// calls once it stopped that navigation (stopped) or while it is in progress (pending); it
// keeps its grants.
TEST(CallingDocumentPanel, APanelPageKeepsItsGrantsAcrossANavigationToARefusedHost) {
  for (const std::string mode : {"stopped", "pending"}) {
    SCOPED_TRACE(mode);
    FakePlatform evil{8443}, panel;
    ASSERT_TRUE(evil.running() && panel.running()) << evil.error() << panel.error();
    auto slow = std::make_shared<HeldPage>();
    evil.set_handler("/e2e/slow", held_page(slow, "<!doctype html><body>refused host</body>"));
    panel.set_page("/e2e/ping", "");
    panel.set_page(panel_path, command_page(page_helpers + "const mode = " + json(mode).dump() + R"(;
const commands = )" + panel_commands.dump() + R"(;
location.href = )" + json(evil_origin + "/e2e/slow").dump() + R"(;
await navigating();
const answers = [];
const calls = async () => { for (let i = 0; i < 5; i++) answers.push(...await Promise.all(commands.map(([cmd, args]) => call(cmd, args)))); };
await calls();
window.stop();  // pending: only so that it can report
if (mode === "stopped") await calls();
await hvReport({kind: "kept", answers});
)"));
    ShellProcess shell;
    shell.add_program("spd-say", "true");
    ASSERT_TRUE(shell.start()) << shell.stderr_text();
    auto r = panel.wait_for_report(kind_is("kept"), 30s);
    EXPECT_TRUE(slow->was_requested()) << "the navigation never reached the refused host";
    slow->release();
    ASSERT_TRUE(r) << shell.stderr_text();
    ASSERT_EQ((*r)["answers"].size(), (mode == "stopped" ? 10 : 5) * admitted_answers.size());
    for (std::size_t i = 0; i < (*r)["answers"].size(); ++i)
      EXPECT_EQ((*r)["answers"][i], admitted_answers[i % admitted_answers.size()]) << i;
  }
}

}  // namespace
}  // namespace halvi::e2e
