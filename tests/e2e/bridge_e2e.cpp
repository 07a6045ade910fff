// The injected bridge script in the real program: the speech bridge answers a ping only when the
// speech program is there, the scope guard sends the main window back from the launcher with a
// bounce limit, and the catalogue bridge installs programs served by the platform.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "command_page.hpp"
#include "fake_platform.hpp"
#include "halvi/build_settings.hpp"
#include "platform/process.hpp"
#include "shell_process.hpp"

namespace halvi::e2e {
namespace {

namespace fs = std::filesystem;

const std::string panel_address(build::panel_address);
const std::string panel_path = "/app/pellor";

using Bridge = PanelTest;

// The page pings; once its own tts_available call (asked after the bridge's probe) has answered
// and one more task has run, a pong the bridge sent would already be in: the marker ends the wait.
// Then it asks to speak a text that begins with "-".
TEST(Speech, PongOnlyWhenTheSpeechProgramIsOnThePath) {
  struct Case {
    const char* name;
    bool with_speech;
  };
  for (const Case c : {Case{"with spd-say", true}, Case{"without spd-say", false}}) {
    SCOPED_TRACE(c.name);
    FakePlatform platform;
    ASSERT_TRUE(platform.running()) << platform.error();
    platform.set_page(panel_path, command_page(R"(
let pong = 0, available = null;
addEventListener("message", async e => {
  const type = e.data && e.data.type;
  if (type === "halvi.tts.pong") pong++;
  if (type === "halvi.tts.ping") {
    available = await call("tts_available");
    setTimeout(() => postMessage({type: "hv.marker"}, location.origin), 0);
  }
  if (type === "hv.marker") {
    postMessage({type: "halvi.tts.speak", text: "  -x says hi  ", lang: "en_US", rate: 1.5}, location.origin);
    hvReport({kind: "speech", pong, available});
  }
});
postMessage({type: "halvi.tts.ping"}, location.origin);
)"));
    ShellProcess shell;
    // Only the test's programs and the real "which" are on the search path.
    auto which = platform::find_program("which");
    ASSERT_TRUE(which) << which.error();
    fs::create_symlink(*which, shell.bin() / "which");
    shell.set_env("PATH", shell.bin().string());
    if (c.with_speech) shell.add_program("spd-say", "printf '%s|' \"$@\" >> \"$HOME/spd-say.log\"; echo >> \"$HOME/spd-say.log\"");
    ASSERT_TRUE(shell.start()) << shell.stderr_text();

    auto seen = platform.wait_for_report(kind_is("speech"));
    ASSERT_TRUE(seen) << shell.stderr_text();
    EXPECT_EQ((*seen)["pong"], c.with_speech ? 1 : 0);
    EXPECT_EQ((*seen)["available"], (nlohmann::json{{"ok", true}, {"value", c.with_speech}}));
    if (c.with_speech) {
      // The earlier speech is cancelled, then the trimmed text goes after the end of the options.
      const std::string expected = "-C|\n-r|50|-l|en|--|-x says hi|\n";
      auto log = wait_for_file(shell.home() / "spd-say.log", [&](const std::string& t) { return t.size() >= expected.size(); });
      EXPECT_EQ(log, expected);
    }
  }
}

// Each panel visit (counted by the page in session storage) goes to the launcher's "/"; the guard
// sends the first three back to the start address and leaves the fourth alone.
TEST_F(Bridge, ScopeGuardBouncesThreeLauncherLandingsThenStays) {
  platform.set_page(panel_path, command_page(R"(
const visit = Number(sessionStorage.getItem("hv.visit") || 0) + 1;
sessionStorage.setItem("hv.visit", String(visit));
await hvReport({kind: "panel-" + visit, href: location.href});
if (visit <= 4) location.href = "/";
)"));
  // A landing that stays reports twice, one round trip after the other: a bounce would have
  // asked for the panel long before the second report.
  platform.set_page("/", command_page(R"(
const visit = Number(sessionStorage.getItem("hv.visit") || 0);
await hvReport({kind: "launcher-" + visit, record: JSON.parse(sessionStorage.getItem("halvi.scope.bounce"))});
await hvReport({kind: "stayed-" + visit});
)"));
  ASSERT_TRUE(shell.start()) << shell.stderr_text();
  for (int visit = 1; visit <= 4; ++visit) {
    auto panel = report("panel-" + std::to_string(visit));
    ASSERT_FALSE(panel.is_null());
    EXPECT_EQ(panel["href"], panel_address) << visit;
  }
  auto stayed = report("stayed-4");
  ASSERT_FALSE(stayed.is_null());
  EXPECT_EQ(platform.requests_to(panel_path).size(), 4u);
  EXPECT_EQ(platform.requests_to("/").size(), 4u);
  EXPECT_EQ(report("launcher-4")["record"]["n"], 3);
  for (int visit = 1; visit <= 3; ++visit)
    for (const auto& r : platform.reports())
      EXPECT_NE(r.value("kind", ""), "stayed-" + std::to_string(visit)) << "a bounced landing stayed";
}

// The bytes of a served installer file.
std::string file_bytes(std::size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + seed) ^ (i >> 9));
  return bytes;
}

// The catalogue page: replies are collected from the first moment of the document (the bridge
// greets it unasked, before anything is asked); each install request waits for its last state
// reply before the next.
TEST_F(Bridge, CatalogueInstallsThroughTheShell) {
  const std::string tool_a = file_bytes(3 * 1048576 + 5, 7), tool_b = file_bytes(1000, 3), tool_c = file_bytes(2000, 5),
                    setup = file_bytes(70000, 1);
  for (const auto& [path, body] : {std::pair{"/files/tool-a.exe", &tool_a}, std::pair{"/files/tool-b.exe", &tool_b},
                                   std::pair{"/files/tool-c.exe", &tool_c}, std::pair{"/files/Setup Tool.MSI", &setup}})
    platform.set_answer(path, Answer{.status = 200, .content_type = "application/octet-stream", .body = *body, .headers = {}});
  struct Case {
    nlohmann::json request;
    std::vector<nlohmann::json> replies;  // the state replies and the final progress, in order
  };
  auto state = [](const char* key, const char* s) {
    return nlohmann::json{{"halviOrvimReply", 1}, {"op", "state"}, {"key", key}, {"state", s}};
  };
  auto with = [](nlohmann::json j, const nlohmann::json& more) {
    j.update(more);
    return j;
  };
  auto done = [](const char* key, std::size_t n) {
    return nlohmann::json{{"halviOrvimReply", 1}, {"op", "progress"}, {"key", key}, {"received", n}, {"total", n}, {"rate", 0}};
  };
  const std::vector<Case> cases = {
      {{{"key", "a"}, {"url", "/files/tool-a.exe"}, {"size", tool_a.size()}, {"kind", "exe"}},
       {state("a", "downloading"), done("a", tool_a.size()), state("a", "verifying"), state("a", "installing"),
        with(state("a", "installed"), {{"path", ""}})}},
      {{{"key", "b"}, {"url", "https://app.halvi.example/files/tool-b.exe"}},
       {state("b", "downloading"), done("b", tool_b.size()), state("b", "verifying"), state("b", "installing"),
        with(state("b", "failed"), {{"reason", "installer exit 2"}})}},
      {{{"key", "c"}, {"url", "/files/tool-c.exe"}, {"size", tool_c.size() + 4097}},
       {state("c", "downloading"), done("c", tool_c.size()), state("c", "verifying"),
        with(state("c", "failed"), {{"reason", "size differs from the catalogue"}})}},
      {{{"key", "d"}, {"url", "/files/Setup%20Tool.MSI?v=2"}, {"size", setup.size() + 4096}},
       {state("d", "downloading"), done("d", setup.size()), state("d", "verifying"), state("d", "installing"),
        with(state("d", "installed"), {{"path", ""}})}},
      {{{"key", "e"}, {"url", "/files/missing.exe"}},
       {state("e", "downloading"), with(state("e", "failed"), {{"reason", "download 404"}})}},
      {{{"key", "f"}, {"url", "https://elsewhere.example/files/tool-a.exe"}},
       {with(state("f", "failed"), {{"reason", "not a Halvi address"}})}},
  };
  nlohmann::json requests = nlohmann::json::array();
  for (const auto& c : cases) requests.push_back(c.request);
  const std::string head = R"(
const replies = [];
addEventListener("message", e => { if (e.source === window && e.data && e.data.halviOrvimReply === 1) replies.push(e.data); });
)";
  platform.set_page("/app/orvim-desktop", command_page(R"(
await until(() => replies.length > 0, 10000);  // the greeting may come after the load event
const greeting = replies.slice();
const updateEvents = [];
await window.__HALVI_SHELL__.event.listen("halvi://update-progress", e => updateEvents.push(e.payload));
const results = [];
for (const request of )" + requests.dump() + R"() {
  const from = replies.length;
  const ended = () => replies.slice(from).some(r => r.op === "state" && ["installed", "failed", "cancelled"].includes(r.state));
  postMessage(Object.assign({halviOrvim: 1, op: "install"}, request), location.origin);
  await until(ended, 20000);
  results.push(replies.slice(from));
}
hvReport({kind: "catalogue", greeting, results, updateEvents});
)", head));
  // The catalogue's installer runs through the command interpreter: record it, keep a copy.
  shell.add_program("cmd",
                    "for a; do [ -f \"$a\" ] && file=\"$a\"; done\n"
                    "printf '%s\\n' \"$@\" > \"$HOME/cmd-$(basename \"$file\")\"\n"
                    "cp \"$file\" \"$HOME/copy-$(basename \"$file\")\"\n"
                    "case \"$file\" in *tool-b.exe) exit 2;; esac");
  const fs::path temp = shell.home() / "tmp";
  fs::create_directories(temp);
  shell.set_env("TMPDIR", temp.string());
  ASSERT_TRUE(shell.start({"https://app.halvi.example/app/orvim-desktop"})) << shell.stderr_text();

  auto seen = report("catalogue", 60s);
  ASSERT_FALSE(seen.is_null());
  EXPECT_EQ(seen["greeting"], (nlohmann::json{{{"halviOrvimReply", 1}, {"op", "hello"}, {"ok", true}}}));
  EXPECT_EQ(seen["updateEvents"], nlohmann::json::array()) << "catalogue chunks send no update progress";
  ASSERT_EQ(seen["results"].size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // Progress while reading is timed (at most one per 500 ms): left out of the comparison.
    std::vector<nlohmann::json> replies;
    for (const auto& r : seen["results"][i])
      if (!(r["op"] == "progress" && r["rate"] != 0)) replies.push_back(r);
    EXPECT_EQ(nlohmann::json(replies), nlohmann::json(cases[i].replies)) << cases[i].request.dump();
  }
  const fs::path folder = temp / "halvi-orvim";
  struct Installed {
    const char* name;
    const std::string* body;
    std::string args;  // the installer's argument vector, one a line
  };
  const auto in_folder = [&](const char* name) { return (folder / name).string(); };
  for (const auto& [name, body, args] :
       {Installed{"tool-a.exe", &tool_a, "/C\nstart\n\n/wait\n" + in_folder("tool-a.exe") + "\n/S\n"},
        Installed{"tool-b.exe", &tool_b, "/C\nstart\n\n/wait\n" + in_folder("tool-b.exe") + "\n/S\n"},
        Installed{"SetupTool.MSI", &setup,
                  "/C\nstart\n\n/wait\nmsiexec\n/i\n" + in_folder("SetupTool.MSI") + "\n/qn\n"}}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(read_file(shell.home() / (std::string("cmd-") + name)), args);
    auto copy = read_file(shell.home() / (std::string("copy-") + name));
    ASSERT_TRUE(copy);
    EXPECT_TRUE(*copy == *body) << "the installer saw other bytes (" << copy->size() << " of " << body->size() << ")";
    EXPECT_FALSE(fs::exists(folder / name)) << "the installer's file is deleted once it has run";
  }
  // A download that fails the size check is handed back to the shell, which deletes it unrun.
  EXPECT_FALSE(fs::exists(folder / "tool-c.exe"));
  EXPECT_FALSE(fs::exists(shell.home() / "cmd-tool-c.exe"));
  EXPECT_EQ(platform.requests_to("/files/missing.exe").size(), 1u);
}

}  // namespace
}  // namespace halvi::e2e
