// The framework on a real window and web view: a private Xvfb, the real run_application, pages
// from the built-in scheme and from a loopback server, which report what they saw to that
// server. The tests run on a worker thread while the event loop runs on the main thread.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

#include "framework/app.hpp"
#include "framework/application.hpp"
#include "framework/window.hpp"

extern char** environ;

namespace hf = halvi::framework;
using Json = nlohmann::json;
using namespace std::chrono_literals;

namespace {

// ---- what the pages report, through the loopback server ----

class Reports {
 public:
  void put(const std::string& name, std::string body) {
    std::lock_guard lock(m_mutex);
    m_reports[name] = std::move(body);
    m_changed.notify_all();
  }
  std::optional<std::string> wait(const std::string& name, std::chrono::milliseconds limit = 15s) {
    std::unique_lock lock(m_mutex);
    if (!m_changed.wait_for(lock, limit, [&] { return m_reports.contains(name); })) return std::nullopt;
    return m_reports[name];
  }
  void forget(const std::string& name) {
    std::lock_guard lock(m_mutex);
    m_reports.erase(name);
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::map<std::string, std::string> m_reports;
};

Reports g_reports;
hf::App* g_app = nullptr;
int g_port = 0;
std::mutex g_calls_mutex;
std::vector<std::string> g_recorded;  // commands the handler saw through "test_record"

// The reply of the last "test_hold" call, kept unanswered until a test answers it.
std::mutex g_held_mutex;
std::condition_variable g_held_changed;
std::optional<hf::Reply> g_held;

std::string base() { return "http://127.0.0.1:" + std::to_string(g_port); }

// A page script's report(name, value) helper: through the channel on the built-in pages (which
// are granted), else a no-cors POST to the loopback server, which any page may send.
std::string reporter() {
  return "<script>function report(n, v) { var body = JSON.stringify(v);"
         " if (location.protocol === 'halvi-app:') window.__HALVI_SHELL__.core.invoke('test_report', {name: n, body: body});"
         " else fetch('" + base() + "/report/' + n, {method: 'POST', mode: 'no-cors', body: body}); }</script>";
}

// ---- the application the tests drive ----

std::string permissions_json() {
  return R"({"manifests": {
    "__app-acl__": {"permissions": {
      "allow-test": {"allow": ["test_echo", "test_echo_len", "test_bytes", "test_later", "test_drop",
                               "test_record", "test_inject", "test_unknown", "test_report", "test_dump", "test_hold"], "deny": []}}},
    "core:app": {"permissions": {"allow-app": {"allow": ["plugin:app|name", "plugin:app|version",
                 "plugin:app|identifier", "plugin:app|framework_version"], "deny": []}}},
    "core:window": {"permissions": {"allow-window": {"allow": ["plugin:window|title",
                    "plugin:window|inner_size", "plugin:window|is_visible"], "deny": []}}},
    "core:path": {"permissions": {"allow-path": {"allow": ["plugin:path|join"], "deny": []}}},
    "core:event": {"permissions": {"allow-event": {"allow": ["plugin:event|listen",
                   "plugin:event|unlisten", "plugin:event|emit", "plugin:event|emit_to"], "deny": []}}}
  }})";
}

std::string capabilities_json() {
  return R"([{"identifier": "local", "local": true, "remote": [], "windows": ["main", "granted-*"],
    "permissions": ["allow-test", "core:app:allow-app", "core:window:allow-window", "core:path:allow-path",
                    "core:event:allow-event"]}])";
}

bool handle(hf::Invocation& inv) {
  const auto* payload = std::get_if<Json>(&inv.payload);
  if (inv.command == "test_echo") {
    inv.reply.ok(*payload);
  } else if (inv.command == "test_dump") {
    inv.reply.ok(payload->dump());
  } else if (inv.command == "test_echo_len") {
    inv.reply.ok((*payload)["s"].get_ref<const std::string&>().size());
  } else if (inv.command == "test_bytes") {
    const auto* raw = std::get_if<hf::RawBytes>(&inv.payload);
    std::string hex;
    for (unsigned char c : raw ? raw->bytes : std::string("?")) hex += "0123456789abcdef"[c >> 4], hex += "0123456789abcdef"[c & 15];
    inv.reply.ok(hex);
  } else if (inv.command == "test_later") {
    std::thread([reply = inv.reply] {
      std::this_thread::sleep_for(20ms);
      reply.ok("later");
    }).detach();
  } else if (inv.command == "test_drop") {
    // Answered by nobody: the Reply's destructor settles it.
  } else if (inv.command == "test_record") {
    std::lock_guard lock(g_calls_mutex);
    g_recorded.push_back(payload && payload->contains("tag") ? (*payload)["tag"].get<std::string>() : "?");
    inv.reply.ok(nullptr);
  } else if (inv.command == "test_report") {
    g_reports.put((*payload)["name"].get<std::string>(), (*payload)["body"].get<std::string>());
    inv.reply.ok(nullptr);
  } else if (inv.command == "test_hold") {
    std::lock_guard lock(g_held_mutex);
    g_held = inv.reply;
    g_held_changed.notify_all();
  } else if (inv.command == "test_inject") {
    inv.reply.ok("\"]); window.__pwned = 1; (\"\u2028</script><script>window.__pwned = 2</script>");
  } else {
    return false;
  }
  return true;
}

std::string calls_page();
std::string forge_page();
std::string forge_frame_page();
std::string events_page();
std::string types_page();
std::string relisten_page();
std::string hold_page();

hf::AppContext make_context() {
  hf::AppContext context;
  context.config.product_name = "Halvi-test";
  context.config.identifier = "io.halvi.test.framework";
  context.package_info.name = "Halvi-test";
  context.package_info.version = hf::SemVer{1, 2, 3, {}, {}};
  static const std::string page = "<!doctype html><html><body>built in</body></html>";
  static const std::map<std::string, std::string> pages = {
      {"/index.html", page}, {"/calls.html", calls_page()}, {"/forge.html", forge_page()},
      {"/forge_frame.html", forge_frame_page()}, {"/events.html", events_page()}, {"/types.html", types_page()},
      {"/module.mjs", "report('types', {module: 'ran', page: document.contentType});"},
      {"/relisten.html", relisten_page()}, {"/hold.html", hold_page()}};
  for (const auto& [path, body] : pages) context.assets.files[path] = body;
  context.default_window_icon = hf::RgbaImage{16, 16, std::vector<std::uint8_t>(16 * 16 * 4, 200)};
  auto acl = hf::Acl::build(permissions_json(), capabilities_json(), hf::AclSettings{});
  if (!acl) std::fprintf(stderr, "test tables: %s\n", acl.error().c_str());
  context.acl = acl ? *acl : hf::Acl{};
  return context;
}

// ---- helpers that run window operations on the main thread ----

hf::WebWindow* open_window(const std::string& label, const std::string& url, const std::string& init = "") {
  return g_app->run_on_main([&]() -> hf::WebWindow* {
    hf::WindowSpec spec;
    spec.label = label;
    spec.title = "title of " + label;
    spec.url = url;
    spec.width = 640;
    spec.height = 480;
    spec.init_script = init;
    auto created = g_app->windows().create(spec);
    return created ? *created : nullptr;
  });
}

void close_window(const std::string& label) {
  g_app->run_on_main([&] {
    if (auto* w = g_app->windows().find(label)) (void)w->close();
  });
}

// A loopback port with nobody listening: bound, read back, closed.
int free_loopback_port() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  close(fd);
  return ntohs(address.sin_port);
}

struct NavigationLog {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::pair<bool, int>> events;
  std::optional<std::pair<bool, int>> wait_next(std::size_t index) {
    std::unique_lock lock(mutex);
    if (!changed.wait_for(lock, 15s, [&] { return events.size() > index; })) return std::nullopt;
    return events[index];
  }
};

// Pages are served by the loopback server from this table (path → body).
std::mutex g_pages_mutex;
std::map<std::string, std::string> g_pages;
void serve(const std::string& path, std::string body) {
  std::lock_guard lock(g_pages_mutex);
  g_pages[path] = std::move(body);
}

// ---- the tests ----

TEST(FrameworkWebView, InitScriptAndGlobalInterfaceReachTheTopFrameOnly) {
  serve("/frame.html", reporter() + "<script>report('frame', {shell: typeof window.__HALVI_SHELL__, "
                                    "internals: typeof window.__HALVI_SHELL_INTERNALS__, init: typeof window.__T_INIT});</script>");
  serve("/top.html", reporter() + "<script>report('top', {shell: typeof window.__HALVI_SHELL__, init: window.__T_INIT});"
                                  "</script><iframe src='/frame.html'></iframe>");
  // The window's own script runs after the global interface and before the page's scripts.
  ASSERT_TRUE(open_window("granted-frames", base() + "/top.html", "window.__T_INIT = typeof window.__HALVI_SHELL__;"));
  auto top = g_reports.wait("top");
  auto frame = g_reports.wait("frame");
  close_window("granted-frames");
  ASSERT_TRUE(top && frame);
  EXPECT_EQ(Json::parse(*top), (Json{{"shell", "object"}, {"init", "object"}}));
  EXPECT_EQ(Json::parse(*frame), (Json{{"shell", "undefined"}, {"internals", "undefined"}, {"init", "undefined"}}));
}

// Local pages (the built-in scheme) are granted; one page runs every case and reports the
// outcome of each: {"ok": value} or {"err": text}.
struct CallCase {
  std::string name, call;
  Json expected;
};

const std::vector<CallCase>& call_cases() {
  static const std::string big = "'" + std::string(16, 'x') + "'.repeat(180000)";  // 2.88 MB
  // The same arguments as JSON text and, with a long string among them, posted as a value.
  static const std::string numbers =
      "{n: 5, f: 1.5, neg: -3, zero: -0, big: 1e21, top: 2 ** 64, t: true, z: null, u: undefined, s: '\\u00e9\\u0000'}";
  static const std::string numbers_dump =
      R"({"big":1e+21,"f":1.5,"n":5,"neg":-3,"s":"é\u0000","t":true,"top":1.8446744073709552e+19,"z":null,"zero":0})";
  static const std::vector<CallCase> cases = {
      {"echo", "invoke('test_echo', {a: 1, s: '\\u00e9\\u2028<\\/script>'})", {{"ok", {{"a", 1}, {"s", "\u00e9\u2028</script>"}}}}},
      {"no_args", "invoke('test_echo')", {{"ok", Json::object()}}},
      {"later", "invoke('test_later', {})", {{"ok", "later"}}},
      {"dropped", "invoke('test_drop', {})", {{"err", "command ended without a reply"}}},
      {"not_found", "invoke('test_unknown', {})", {{"err", "Command test_unknown not found"}}},
      {"other_case", "invoke('TEST_ECHO', {})", {{"err", "Command TEST_ECHO not allowed by ACL"}}},
      {"not_granted", "invoke('plugin:window|set_title', {title: 'x'})", {{"err", "Command plugin:window|set_title not allowed by ACL"}}},
      {"bytes", "invoke('test_bytes', new Uint8Array([0, 1, 255]))", {{"ok", "0001ff"}}},
      {"bytes_view", "invoke('test_bytes', new Uint8Array([9, 8, 7, 6]).subarray(1, 3))", {{"ok", "0807"}}},
      {"big", "invoke('test_echo_len', {s: " + big + "})", {{"ok", 2880000}}},
      {"dump_text", "invoke('test_dump', " + numbers + ")", {{"ok", numbers_dump}}},
      {"dump_value", "invoke('test_dump', Object.assign(" + numbers + ", {s: '\\u00e9\\u0000' + 'x'.repeat(1024)}))",
       {{"ok", [] {
          Json j = Json::parse(numbers_dump);
          j["s"] = "\u00e9" + std::string(1, '\0') + std::string(1024, 'x');
          return j.dump();
        }()}}},
      {"app_name", "invoke('plugin:app|name', {})", {{"ok", "Halvi-test"}}},
      {"app_version", "invoke('plugin:app|version', {})", {{"ok", "1.2.3"}}},
      {"app_identifier", "invoke('plugin:app|identifier', {})", {{"ok", "io.halvi.test.framework"}}},
      {"window_title", "invoke('plugin:window|title', {})", {{"ok", "title of main"}}},
      {"window_visible", "invoke('plugin:window|is_visible', {})", {{"ok", true}}},
      {"core_not_answered", "invoke('plugin:path|join', {paths: ['a', 'b']})", {{"err", "Command plugin:path|join not found"}}},
  };
  return cases;
}

std::string calls_page() {
  std::string script = reporter() + "<script>var invoke = window.__HALVI_SHELL__.core.invoke; var out = {}; var all = [];";
  for (const auto& c : call_cases())
    script += "all.push(" + c.call + ".then(function (v) { console.log('done " + c.name + "'); out['" + c.name + "'] = {ok: v}; }, function (e) { console.log('fail " + c.name + " ' + e); out['" +
              c.name + "'] = {err: e}; }));";
  // A reply is data: the text that looks like script does not run.
  script += "all.push(invoke('test_inject', {}).then(function (v) { out.inject = {ok: v === \"\\\"]); window.__pwned = 1; (\\\"\\u2028<\\/script><script>window.__pwned = 2<\\/script>\", pwned: window.__pwned === undefined ? 0 : window.__pwned}; }));";
  script += "Promise.all(all).then(function () { report('calls', out); });</script>";
  return script;
}

TEST(FrameworkWebView, CallsSettleWithTheirAnswerOrTheFrameworkText) {
  ASSERT_TRUE(open_window("main", "halvi-app://localhost/calls.html"));
  auto report = g_reports.wait("calls", 30s);
  close_window("main");
  ASSERT_TRUE(report);
  Json out = Json::parse(*report);
  for (const auto& c : call_cases()) EXPECT_EQ(out[c.name], c.expected) << c.name;
  EXPECT_EQ(out["inject"], (Json{{"ok", true}, {"pwned", 0}}));
}

// Messages that do not come from the top frame's script never reach the handler; a page that
// replaces JSON.stringify afterwards does not see the channel key.
std::string forge_page() {
  return reporter() + R"(<script>
    var h = window.webkit.messageHandlers.halvi;
    h.postMessage('{"key":"guess","id":1,"cmd":"test_record","payload":{"tag":"forged"}}');
    h.postMessage('{"id":2,"cmd":"test_record","payload":{"tag":"no key"}}');
    h.postMessage('not json');
    h.postMessage(['{"id":3,"cmd":"test_record","raw":true}', 'x']);
    h.postMessage(['{"key":"guess","id":5,"cmd":"test_record"}', {tag: 'two parts'}]);
    h.postMessage(42);
    var seen = [];
    var original = JSON.stringify;
    JSON.stringify = function (v) { seen.push(original(v)); return original(v); };
    window.addEventListener('message', function (e) {
      if (e.data !== 'frame done') return;
      window.__HALVI_SHELL__.core.invoke('test_record', {tag: 'real'}).then(function () {
        JSON.stringify = original;
        report('forge', {leaked: seen.join('').indexOf('"key"') >= 0, seen: seen.length});
      });
    });
  </script><iframe src="halvi-app://localhost/forge_frame.html"></iframe>)";
}

std::string forge_frame_page() {
  return R"(<script>
    window.webkit.messageHandlers.halvi.postMessage('{"key":"","id":4,"cmd":"test_record","payload":{"tag":"frame"}}');
    parent.postMessage('frame done', '*');
  </script>)";
}

TEST(FrameworkWebView, MessagesWithoutTheChannelKeyAreDropped) {
  {
    std::lock_guard lock(g_calls_mutex);
    g_recorded.clear();
  }
  ASSERT_TRUE(open_window("granted-forge", "halvi-app://localhost/forge.html"));
  auto report = g_reports.wait("forge");
  close_window("granted-forge");
  ASSERT_TRUE(report);
  EXPECT_EQ(Json::parse(*report), (Json{{"leaked", false}, {"seen", 0}}));
  std::lock_guard lock(g_calls_mutex);
  EXPECT_EQ(g_recorded, std::vector<std::string>{"real"});
}

// Remote pages and other window labels get only the framework's refusal.
TEST(FrameworkWebView, UngrantedPagesAndWindowsAreRefused) {
  serve("/remote.html", reporter() + R"(<script>
    var invoke = window.__HALVI_SHELL__.core.invoke;
    Promise.all([invoke('test_echo', {}).catch(function (e) { return e; }),
                 window.__HALVI_SHELL__.event.listen('t:ping', function () {}).catch(function (e) { return e; })])
      .then(function (r) { report('remote' + location.hash.slice(1), r); });
  </script>)");
  struct Case {
    std::string label, url, report;
  };
  for (const Case& c : {Case{"main", base() + "/remote.html#1", "remote1"},
                        Case{"halvi-game", base() + "/remote.html#2", "remote2"}}) {
    ASSERT_TRUE(open_window(c.label, c.url));
    auto report = g_reports.wait(c.report);
    close_window(c.label);
    ASSERT_TRUE(report) << c.report;
    EXPECT_EQ(Json::parse(*report), (Json{"Command test_echo not allowed by ACL",
                                          "Command plugin:event|listen not allowed by ACL"}))
        << c.report;
  }
}

std::string events_page() {
  return reporter() + R"(<script>
    var name = location.hash.slice(1);
    var shell = window.__HALVI_SHELL__;
    shell.event.listen('t:ping', function (e) {
      report('got_' + name + '_' + e.payload.n, {event: e.event, payload: e.payload});
      if (name === 'a' && e.payload.n === 1) shell.event.emitTo('granted-b', 't:ping', {n: 2});
    }).then(function () { report('ready_' + name, true); });
  </script>)";
}

TEST(FrameworkWebView, EventsReachListeningPagesFromAnyThread) {
  ASSERT_TRUE(open_window("granted-a", "halvi-app://localhost/events.html#a"));
  ASSERT_TRUE(open_window("granted-b", "halvi-app://localhost/events.html#b"));
  ASSERT_TRUE(g_reports.wait("ready_a") && g_reports.wait("ready_b"));
  g_app->emit("t:ping", Json{{"n", 1}});  // from this worker thread
  auto a1 = g_reports.wait("got_a_1"), b1 = g_reports.wait("got_b_1"), b2 = g_reports.wait("got_b_2");
  close_window("granted-a");
  close_window("granted-b");
  ASSERT_TRUE(a1 && b1 && b2);
  EXPECT_EQ(Json::parse(*a1), (Json{{"event", "t:ping"}, {"payload", {{"n", 1}}}}));
  EXPECT_EQ(Json::parse(*b1), (Json{{"event", "t:ping"}, {"payload", {{"n", 1}}}}));
  EXPECT_EQ(Json::parse(*b2), (Json{{"event", "t:ping"}, {"payload", {{"n", 2}}}}));
}

// Each document has listener ids of its own, from 1: the native side must forget the old
// document's listeners, or the new one's listener would be called once for each.
std::string relisten_page() {
  return reporter() + R"(<script>
    var name = location.search.slice(1);
    var count = 0;
    window.__HALVI_SHELL__.event.listen('t:again', function () {
      if (count++ === 0) queueMicrotask(function () { report('again_' + name, count); });
    }).then(function () { report('ready_' + name, true); });
  </script>)";
}

TEST(FrameworkWebView, ListenersAreClearedWhenANewDocumentLoads) {
  ASSERT_TRUE(open_window("granted-relisten", "halvi-app://localhost/relisten.html?1"));
  ASSERT_TRUE(g_reports.wait("ready_1"));
  g_app->run_on_main([] { return g_app->windows().find("granted-relisten")->navigate("halvi-app://localhost/relisten.html?2"); });
  ASSERT_TRUE(g_reports.wait("ready_2"));
  g_app->emit("t:again", Json::object());
  auto calls = g_reports.wait("again_2");
  close_window("granted-relisten");
  ASSERT_TRUE(calls);
  EXPECT_EQ(*calls, "1");
}

// A page that listens, then makes a call that is answered only once its window is gone.
std::string hold_page() {
  return R"(<script>
    var shell = window.__HALVI_SHELL__;
    shell.event.listen('t:late', function () {}).then(function () { shell.core.invoke('test_hold', {}); });
  </script>)";
}

TEST(FrameworkWebView, RepliesAndEventsAfterTheWindowClosedFindNothing) {
  {
    std::lock_guard lock(g_held_mutex);
    g_held.reset();
  }
  ASSERT_TRUE(open_window("granted-hold", "halvi-app://localhost/hold.html"));
  std::optional<hf::Reply> reply;
  {
    std::unique_lock lock(g_held_mutex);
    ASSERT_TRUE(g_held_changed.wait_for(lock, 15s, [] { return g_held.has_value(); }));
    reply = std::exchange(g_held, std::nullopt);
  }
  close_window("granted-hold");
  // Two turns of the loop: the window is gone from the registry, then freed.
  EXPECT_FALSE(g_app->run_on_main([] { return g_app->windows().find("granted-hold") != nullptr; }));
  g_app->run_on_main([] {});
  // From this worker thread and on the main thread, as a handler or a page would.
  reply->ok("too late");
  g_app->emit("t:late", Json::object());
  g_app->run_on_main([&] {
    reply->ok("again");
    g_app->emit("t:late", Json::object());
  });
  // The loop still runs, and nothing touched the closed window (the asan preset reports it).
  EXPECT_TRUE(g_app->run_on_main([] { return g_app->windows().find("keeper") != nullptr; }));
}

// A failed navigation reports WebView2's status. A window keeps the web view's own error page
// unless told to leave it out for one of its own, which keeps the failed address.
TEST(FrameworkWebView, AFailedNavigationShowsTheWebViewsOwnPageUnlessTurnedOff) {
  serve("/ok.html", "<!doctype html><html><body><p>ok</p></body></html>");
  // A port that was free a moment ago and now has no listener.
  int closed_port = free_loopback_port();
  const std::string refused = "http://127.0.0.1:" + std::to_string(closed_port) + "/";
  struct Case {
    std::string label, report;
    bool own_error_page;
  };
  for (const Case& c : {Case{"granted-nav-own", "nav_own", true}, Case{"granted-nav-webview", "nav_webview", false}}) {
    SCOPED_TRACE(c.label);
    // Every document after the first reports its text (the web view's own error page has the
    // address about:blank).
    const std::string init = "if (location.href !== '" + base() + "/ok.html') addEventListener('DOMContentLoaded', () => "
                             "fetch('" + base() + "/report/" + c.report + "', {method: 'POST', mode: 'no-cors', "
                             "body: document.body ? document.body.innerText : ''}));";
    auto log = std::make_shared<NavigationLog>();
    // The handler is attached in the same turn of the loop as the window is made, as the setup
    // step does, so the first navigation is seen.
    bool opened = g_app->run_on_main([&] {
      auto* window = open_window(c.label, base() + "/ok.html", init);
      if (!window) return false;
      if (c.own_error_page && !window->disable_builtin_error_page()) return false;
      window->on_navigation_completed([log](bool ok, int status) {
        std::lock_guard lock(log->mutex);
        log->events.emplace_back(ok, status);
        log->changed.notify_all();
      });
      return true;
    });
    ASSERT_TRUE(opened);
    auto first = log->wait_next(0);
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, std::make_pair(true, 0));

    g_app->run_on_main([&] { return g_app->windows().find(c.label)->navigate(refused); });
    auto failed = log->wait_next(1);
    ASSERT_TRUE(failed);
    EXPECT_EQ(*failed, std::make_pair(false, 12));

    if (c.own_error_page) g_app->run_on_main([&] { return g_app->windows().find(c.label)->show_html("<p>error page</p>"); });
    auto shown = log->wait_next(2);
    auto text = g_reports.wait(c.report);
    auto url = g_app->run_on_main([&] { return g_app->windows().find(c.label)->current_url(); });
    close_window(c.label);
    ASSERT_TRUE(shown && text);
    EXPECT_TRUE(shown->first);
    if (c.own_error_page)
      EXPECT_EQ(*text, "error page");
    else
      EXPECT_NE(text->find("Connection refused"), std::string::npos) << *text;  // its own words, not blank
    ASSERT_TRUE(url);
    EXPECT_EQ(*url, refused);
  }
}

// A module script runs only when it is served as script: the built-in assets carry the type of
// their extension.
std::string types_page() {
  return reporter() + R"page(<script type="module" src="module.mjs"
    onerror="report('types', {module: 'refused', page: document.contentType})"></script>)page";
}

TEST(FrameworkWebView, BuiltInAssetsCarryTheTypeOfTheirExtension) {
  ASSERT_TRUE(open_window("granted-types", "halvi-app://localhost/types.html"));
  auto report = g_reports.wait("types", 15s);
  close_window("granted-types");
  ASSERT_TRUE(report);
  EXPECT_EQ(Json::parse(*report), (Json{{"module", "ran"}, {"page", "text/html"}}));
}

TEST(FrameworkWebView, DuplicateLabelsAreRefused) {
  ASSERT_TRUE(open_window("granted-dup", "about:blank"));
  auto again = g_app->run_on_main([]() -> std::string {
    hf::WindowSpec spec;
    spec.label = "granted-dup";
    spec.url = "about:blank";
    auto created = g_app->windows().create(spec);
    return created ? "created" : created.error();
  });
  close_window("granted-dup");
  EXPECT_EQ(again, "a window labelled granted-dup already exists");
}

}  // namespace

// ---- the program: Xvfb, the loopback server, the application, then the tests ----

namespace {

pid_t start_xvfb() {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  std::string fd = std::to_string(fds[1]);
  const char* argv[] = {"Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1600x1000x24", "-nolisten", "tcp", nullptr};
  pid_t pid = -1;
  if (posix_spawnp(&pid, "Xvfb", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) return -1;
  close(fds[1]);
  std::string display;
  char c;
  while (read(fds[0], &c, 1) == 1 && c != '\n') display += c;
  close(fds[0]);
  if (display.empty()) return -1;
  setenv("DISPLAY", (":" + display).c_str(), 1);
  return pid;
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();

  auto home = std::filesystem::temp_directory_path() / ("framework-webview-" + std::to_string(getpid()));
  std::filesystem::create_directories(home);
  setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
  setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
  setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 1);
  pid_t xvfb = start_xvfb();
  if (xvfb <= 0) {
    std::fprintf(stderr, "cannot start Xvfb\n");
    return 1;
  }

  httplib::Server server;
  server.Post(R"(/report/(\w+))", [](const httplib::Request& req, httplib::Response& res) {
    g_reports.put(req.matches[1], req.body);
    res.set_content("", "text/plain");
  });
  server.Get(R"(/.*)", [](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(g_pages_mutex);
    auto it = g_pages.find(req.path);
    if (it == g_pages.end()) {
      res.status = 404;
      return;
    }
    res.set_content(it->second, "text/html");
  });
  g_port = server.bind_to_any_port("127.0.0.1");
  std::thread serving([&] { server.listen_after_bind(); });

  int tests_result = 1;
  hf::ApplicationSpec spec{make_context(), handle, [&](hf::App& app) -> std::expected<void, std::string> {
                             g_app = &app;
                             // The loop ends with the last window: this hidden one keeps it running.
                             hf::WindowSpec keeper;
                             keeper.label = "keeper";
                             keeper.url = "about:blank";
                             keeper.visible = false;
                             if (auto made = app.windows().create(keeper); !made) return std::unexpected(made.error());
                             std::thread([&] {
                               tests_result = RUN_ALL_TESTS();
                               g_app->exit(tests_result == 0 ? 0 : 3);
                             }).detach();
                             return {};
                           }};
  auto ran = hf::run_application(std::move(spec), argc, argv);

  server.stop();
  serving.join();
  kill(xvfb, SIGTERM);
  waitpid(xvfb, nullptr, 0);
  // The web engine's helper processes may still be writing there as they end: what they
  // leave stays behind instead of ending the run with an exception.
  std::error_code ignored;
  std::filesystem::remove_all(home, ignored);
  if (!ran) {
    std::fprintf(stderr, "run_application: %s\n", ran.error().c_str());
    return 1;
  }
  return *ran == 0 && tests_result == 0 ? 0 : 1;
}
