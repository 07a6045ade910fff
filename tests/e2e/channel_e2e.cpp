// The command channel through the real program: what the main window may call on the panel's
// host, what every other page gets (the permission tables first, then the own-page test), that
// inner frames never reach the dispatcher, that a natively sent event reaches every listening
// page, and that many calls at once all settle, each once.
//
// The main window always starts on the panel address; a page of the panel then sends it
// wherever a case needs it. Pages report to the fake platform on the panel's origin.
#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "command_page.hpp"
#include "fake_platform.hpp"
#include "halvi/build_settings.hpp"
#include "shell_process.hpp"

namespace halvi::e2e {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const std::string panel_path = "/app/pellor";
const std::string web_origin(build::web_origin);
const std::string domain(build::platform_domain);

// A page whose body (an async function body) runs once it has loaded, reporting to the panel's
// origin whatever origin the page has itself.
std::string page(const std::string& body) {
  return "<!doctype html><html><head><meta charset='utf-8'><script>" + FakePlatform::report_script(web_origin) +
         R"(
async function call(cmd, args) {
  try { return {ok: true, value: await window.__HALVI_SHELL__.core.invoke(cmd, args)}; }
  catch (e) { return {ok: false, error: String(e)}; }
}
addEventListener('load', async () => {
)" + body + "\n});</script></head><body>channel test page</body></html>";
}

// A fake speech program that records every text it was given, so that a call that reached the
// speech command shows in the file.
void record_speech(ShellProcess& shell) { shell.add_program("spd-say", "printf '%s\\n' \"$*\" >> \"$HOME/spoken\""); }

json ok(json value) { return json{{"ok", true}, {"value", std::move(value)}}; }
json err(const std::string& text) { return json{{"ok", false}, {"error", text}}; }
std::string refused(const std::string& cmd) { return "Command " + cmd + " not allowed by ACL"; }

// One call of a page and its expected answer.
struct Call {
  std::string cmd;
  json args;
  json expected;
};

// The page script that runs the calls in order and reports {kind, answers}.
std::string calls_script(const std::string& kind, const std::vector<Call>& calls) {
  json list = json::array();
  for (const auto& c : calls) list.push_back(json{c.cmd, c.args});
  return "const answers = [];\nfor (const [cmd, args] of " + list.dump() +
         ") answers.push(await call(cmd, args));\nawait hvReport({kind: " + json(kind).dump() +
         ", answers, visible: (await call('plugin:window|is_visible', {})).value});";
}

class Channel : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(platform.running()) << platform.error();
    record_speech(shell);
  }
  std::optional<json> report(const std::string& kind, std::chrono::milliseconds timeout = 30s) {
    auto r = platform.wait_for_report(kind_is(kind), timeout);
    EXPECT_TRUE(r) << "no report " << kind << "\n" << shell.stderr_text();
    return r;
  }
  std::string spoken() { return read_file(shell.home() / "spoken").value_or(""); }

  FakePlatform platform;
  ShellProcess shell;
};

TEST_F(Channel, TheMainWindowOnThePanelHost) {
  const std::vector<Call> calls = {
      {"halvi_app_ready", json::object(), ok(nullptr)},
      {"halvi_gate_show", json::object(), ok(nullptr)},
      {"halvi_gate_open", json::object(), ok(nullptr)},  // already visible
      {"plugin:window|set_title", {{"title", "x"}}, err(refused("plugin:window|set_title"))},
      {"sivra_devtools", json::object(), err("Command sivra_devtools not found")},
      {"tts_speak", json::object(), err("invalid args `text` for command `tts_speak`: missing required key")},
      {"tts_speak", {{"text", 5}}, err("invalid args `text` for command `tts_speak`: expected a string, found an integer")},
      // A task command: its argument error comes later, from the task.
      {"halvi_window_ctl", json::object(), err("invalid args `op` for command `halvi_window_ctl`: missing required key")},
  };
  platform.set_page(panel_path, page(calls_script("panel", calls)));
  ASSERT_TRUE(shell.start()) << shell.stderr_text();

  auto r = report("panel");
  ASSERT_TRUE(r);
  ASSERT_EQ((*r)["answers"].size(), calls.size());
  for (std::size_t i = 0; i < calls.size(); ++i)
    EXPECT_EQ((*r)["answers"][i], calls[i].expected) << calls[i].cmd << " " << calls[i].args.dump();
  EXPECT_EQ((*r)["visible"], true);
  EXPECT_EQ(spoken(), "") << "nothing is spoken without a text";
}

// Every page but the panel host's: the tables refuse all calls from pages they do not grant
// (http, the bare domain, a host outside the domain, the panel host on another port); the
// pages they grant on other hosts of the platform fail the own-page test.
TEST_F(Channel, PagesElsewhereAreRefused) {
  FakePlatform other_port(8443);
  ASSERT_TRUE(other_port.running()) << other_port.error();
  // The page under test, served by all three servers.
  std::mutex target_mutex;
  std::string target;
  httplib::Server plain;
  plain.Get("/channel/page", [&](const httplib::Request&, httplib::Response& res) {
    std::lock_guard lock(target_mutex);
    res.set_content(target, "text/html; charset=utf-8");
  });
  const int http_port = plain.bind_to_any_port("127.0.0.1");
  ASSERT_GT(http_port, 0);
  std::thread serving([&] { plain.listen_after_bind(); });

  const std::string panel_host = web_origin.substr(web_origin.find("://") + 3);
  struct Case {
    std::string name, url;
    bool granted;  // by the tables (then the own-page test refuses)
  };
  const std::vector<Case> cases = {
      {"second_origin", std::string(build::second_origin) + "/channel/page", true},
      {"subdomain", "https://sub." + domain + "/channel/page", true},
      {"bare_domain", "https://" + domain + "/channel/page", false},
      {"outside", "https://elsewhere.test/channel/page", false},
      {"http", "http://" + panel_host + ":" + std::to_string(http_port) + "/channel/page", false},
      {"other_port", "https://" + panel_host + ":8443/channel/page", false},
  };
  const std::vector<std::string> commands = {"halvi_app_ready", "halvi_gate_show", "halvi_gate_open",
                                             "tts_speak",       "sivra_devtools",  "plugin:app|name"};
  for (const auto& c : cases) {
    std::vector<Call> calls;
    for (const auto& cmd : commands) {
      json expected = err(refused(cmd));
      if (c.granted) {
        if (cmd == "halvi_app_ready") expected = err("ready: not the application's own page");
        if (cmd == "halvi_gate_show" || cmd == "halvi_gate_open") expected = err("gate: not the application's own page");
        if (cmd == "tts_speak") expected = ok(nullptr);
        if (cmd == "sivra_devtools") expected = err("Command sivra_devtools not found");
        if (cmd == "plugin:app|name") expected = ok("Halvi-pellor");
      }
      calls.push_back({cmd, cmd == "tts_speak" ? json{{"text", c.name}} : json::object(), expected});
    }
    {
      std::lock_guard lock(target_mutex);
      target = page(calls_script(c.name, calls));
      platform.set_page("/channel/page", target);
      other_port.set_page("/channel/page", target);
    }
    platform.set_page(panel_path, page("location.replace(" + json(c.url).dump() + ");"));

    ShellProcess shell_here;
    record_speech(shell_here);
    ASSERT_TRUE(shell_here.start()) << c.name;
    auto r = platform.wait_for_report(kind_is(c.name), 30s);
    ASSERT_TRUE(r) << c.name << " " << c.url << "\n" << shell_here.stderr_text();
    ASSERT_EQ((*r)["answers"].size(), calls.size()) << c.name;
    for (std::size_t i = 0; i < calls.size(); ++i)
      EXPECT_EQ((*r)["answers"][i], calls[i].expected) << c.name << ": " << calls[i].cmd;
    const std::string said = read_file(shell_here.home() / "spoken").value_or("");
    EXPECT_EQ(said.find(c.name) != std::string::npos, c.granted) << c.name << " spoke: " << said;
  }
  plain.stop();
  serving.join();
}

// Inner frames have no global interface; what they post straight to the message handler (no
// key, a guessed key, the two-part shape) never reaches the dispatcher. The top page's own
// call afterwards shows that the recording works and that the frames' calls were handled
// (dropped) before it: the channel keeps the order of a web view's messages.
TEST_F(Channel, InnerFramesNeverReachTheDispatcher) {
  const std::string frame = R"(<!doctype html><script>
const h = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.halvi;
const seen = {shell: typeof window.__HALVI_SHELL__, internals: typeof window.__HALVI_SHELL_INTERNALS__, handler: !!h};
const name = location.host;
if (h) {
  const quiet = (m) => { try { Promise.resolve(h.postMessage(m)).catch(() => {}); } catch (e) {} };
  quiet(JSON.stringify({id: 1, cmd: "tts_speak", payload: {text: "no key " + name}}));
  quiet(JSON.stringify({key: "0".repeat(64), id: 2, cmd: "tts_speak", payload: {text: "guessed key " + name}}));
  quiet([JSON.stringify({key: "", id: 3, cmd: "tts_speak"}), {text: "two parts " + name + " " + "x".repeat(2000)}]);
}
parent.postMessage({seen: seen}, "*");
</script>)";
  platform.set_page(panel_path + "/frame", frame);
  platform.set_page("/channel/frame", frame);
  const std::string second_frame = std::string(build::second_origin) + "/channel/frame";
  platform.set_page(panel_path, page(R"(
const frames = [];
addEventListener("message", (e) => frames.push(e.data.seen));
for (const src of ["/app/pellor/frame", )" + json(second_frame).dump() + R"(]) {
  const f = document.createElement("iframe");
  f.src = src;
  document.body.appendChild(f);
}
await new Promise((done) => { const tick = () => frames.length >= 2 ? done() : setTimeout(tick, 20); tick(); });
const own = await call("tts_speak", {text: "top page"});
hvReport({kind: "frames", frames, own});
)"));
  ASSERT_TRUE(shell.start()) << shell.stderr_text();
  auto r = report("frames");
  ASSERT_TRUE(r);
  const json expected_frame = {{"shell", "undefined"}, {"internals", "undefined"}, {"handler", true}};
  ASSERT_EQ((*r)["frames"].size(), 2u);
  for (const auto& f : (*r)["frames"]) EXPECT_EQ(f, expected_frame);
  EXPECT_EQ((*r)["own"], ok(nullptr));
  const std::string said = spoken();
  EXPECT_NE(said.find("top page"), std::string::npos) << said;
  for (const char* forged : {"no key", "guessed key", "two parts"})
    EXPECT_EQ(said.find(forged), std::string::npos) << said;
}

// The self-update's progress event, sent by the shell itself, reaches the listeners of the main
// window and of a second window on the panel's host.
TEST_F(Channel, ANativeEventReachesEveryListeningPage) {
  const fs::path temp = shell.home() / "tmp";
  fs::create_directories(temp);
  shell.set_env("TMPDIR", temp.string());
  const std::string listen = R"(
const got = [];
await window.__HALVI_SHELL__.event.listen("halvi://update-progress", (e) => got.push(e.payload));
)";
  platform.set_page(panel_path + "/second", page(listen + R"(
await window.__HALVI_SHELL__.event.emit("e2e:second-listens", {});
await new Promise((done) => { const tick = () => got.length ? done() : setTimeout(tick, 20); tick(); });
hvReport({kind: "second", got});
)"));
  platform.set_page(panel_path, page(listen + R"(
let second_listens;
const listening = new Promise((done) => { second_listens = done; });
await window.__HALVI_SHELL__.event.listen("e2e:second-listens", () => second_listens());
const opened = await call("halvi_open_window", {url: ")" + web_origin + R"(/app/pellor/second", label: "halvi-battle-e2e"});
await listening;
const begin = await call("halvi_update_begin", {filename: "channel-e2e.deb", total: 3});
const chunk = await call("halvi_update_chunk", {data: btoa("abc")});
await new Promise((done) => { const tick = () => got.length ? done() : setTimeout(tick, 20); tick(); });
hvReport({kind: "main", opened, begin: begin.ok, chunk, got});
)"));
  ASSERT_TRUE(shell.start()) << shell.stderr_text();
  auto main = report("main");
  auto second = report("second");
  ASSERT_TRUE(main && second);
  EXPECT_EQ((*main)["opened"], ok(nullptr));
  EXPECT_EQ((*main)["begin"], true);
  EXPECT_EQ((*main)["chunk"], ok(3));
  const json progress = json::array({{{"received", 3}, {"total", 3}, {"percent", 100}}});
  EXPECT_EQ((*main)["got"], progress);
  EXPECT_EQ((*second)["got"], progress);
}

// A page that sends a value nested far deeper than any page of ours needs, as an event payload
// and as a command argument, gets the channel's error; the shell goes on answering, and a
// payload well inside the limit still reaches the page's listener.
TEST_F(Channel, DeepValuesAreRefusedAndTheShellGoesOn) {
  const std::string too_deep = "invalid channel message: nested deeper than 512 levels";
  platform.set_page(panel_path, page(R"(
const nest = (n) => { let v = 0; for (let i = 0; i < n; i++) v = [v]; return v; };
const depth = (v) => { let d = 0; for (; Array.isArray(v); v = v[0]) d++; return d; };
const got = [];
await window.__HALVI_SHELL__.event.listen("e2e:deep", (e) => got.push(depth(e.payload)));
const answers = [];
answers.push(await call("plugin:event|emit", {event: "e2e:deep", payload: nest(40000)}));
answers.push(await call("tts_speak", {text: nest(40000)}));
answers.push(await call("plugin:event|emit", {event: "e2e:deep", payload: nest(500)}));
await new Promise((done) => { const tick = () => got.length ? done() : setTimeout(tick, 20); tick(); });
answers.push(await call("tts_speak", {text: "still answering"}));
hvReport({kind: "deep", answers, got});
)"));
  ASSERT_TRUE(shell.start()) << shell.stderr_text();
  auto r = report("deep");
  ASSERT_TRUE(r) << "exit " << shell.wait_exit(1s).value_or(-1);
  EXPECT_EQ((*r)["answers"], json::array({err(too_deep), err(too_deep), ok(nullptr), ok(nullptr)}));
  EXPECT_EQ((*r)["got"], json::array({500}));
  EXPECT_NE(spoken().find("still answering"), std::string::npos);
}

// 1,000 calls one after another, then 200 at once mixing commands answered at once, by a task,
// by the framework's refusal and by an argument error: every call settles once with its own
// answer, in whatever order the answers come.
TEST_F(Channel, ManyCallsAllSettleEachOnce) {
  const std::vector<Call> kinds = {
      {"halvi_app_ready", json::object(), ok(nullptr)},
      {"halvi_window_ctl", {{"op", "bogus"}}, err("halvi_window_ctl: unknown op")},
      {"tts_speak", json::object(), err("invalid args `text` for command `tts_speak`: missing required key")},
      {"sivra_devtools", json::object(), err("Command sivra_devtools not found")},
  };
  json list = json::array();
  for (const auto& k : kinds) list.push_back(json{k.cmd, k.args});
  platform.set_page(panel_path, page(R"(
let sequential_ok = 0;
const sequential_other = [];
for (let i = 0; i < 1000; i++) {
  const a = await call("halvi_app_ready", {});
  if (a.ok && a.value === null) sequential_ok++; else if (sequential_other.length < 5) sequential_other.push(a);
}
const kinds = )" + list.dump() + R"(;
const settled = new Array(200).fill(0), answers = new Array(200).fill(null);
await Promise.all(Array.from({length: 200}, (_, i) => {
  const [cmd, args] = kinds[i % kinds.length];
  const done = (a) => { settled[i]++; answers[i] = a; };
  return window.__HALVI_SHELL__.core.invoke(cmd, args).then((v) => done({ok: true, value: v}),
                                                             (e) => done({ok: false, error: String(e)}));
}));
hvReport({kind: "many", sequential_ok, sequential_other, settled, answers});
)"));
  ASSERT_TRUE(shell.start()) << shell.stderr_text();
  auto r = report("many", 120s);
  ASSERT_TRUE(r);
  EXPECT_EQ((*r)["sequential_ok"], 1000) << (*r)["sequential_other"].dump();
  ASSERT_EQ((*r)["answers"].size(), 200u);
  for (std::size_t i = 0; i < 200; ++i) {
    EXPECT_EQ((*r)["settled"][i], 1) << "call " << i;
    EXPECT_EQ((*r)["answers"][i], kinds[i % kinds.size()].expected) << "call " << i;
  }
}

}  // namespace
}  // namespace halvi::e2e
