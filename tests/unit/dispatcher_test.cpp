#include "main/dispatcher.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "framework/args.hpp"
#include "framework/runtime.hpp"
#include "main/gate.hpp"
#include "support/arrivals.hpp"
#include "support/fake_app.hpp"

namespace hf = halvi::framework;
namespace hs = halvi::shell;
using namespace std::chrono_literals;

namespace {

// What the page eventually receives for one call.
struct Outcome {
  bool ok;
  hf::Json value;
  std::thread::id thread;
};

struct Call {
  hf::Invocation inv;
  std::shared_ptr<std::promise<Outcome>> done = std::make_shared<std::promise<Outcome>>();
  std::future<Outcome> outcome = done->get_future();

  Call(std::string command, hf::Json payload, hf::CallerWindow window = {}, hf::App* app = nullptr) {
    inv.command = std::move(command);
    inv.payload = std::move(payload);
    inv.window = std::move(window);
    inv.app = app;
    inv.reply = hf::Reply([p = done](bool ok, hf::Json v) { p->set_value({ok, std::move(v), std::this_thread::get_id()}); });
  }
  bool settled_now() { return outcome.wait_for(0s) == std::future_status::ready; }
  Outcome wait() {
    EXPECT_EQ(outcome.wait_for(10s), std::future_status::ready);
    return outcome.get();
  }
};

constexpr std::string_view test_panel = "https://app.halvi.example/app/pellor?standalone=1&sv=1.0.0.9";

// The context the tests give the command table: their own panel address and sign-in settings.
const halvi::context::ShellContext test_shell{std::string(test_panel), {"https://app.halvi.example", "test.signin.dispatcher"}};

// The shell's command names and how each is answered.
const std::map<std::string, hs::Answered>& expected_commands() {
  using A = hs::Answered;
  static const std::map<std::string, A> m = {
      {"tts_stop", A::at_once},           {"tts_speak", A::at_once},
      {"tts_available", A::at_once},      {"halvi_gate_open", A::at_once},
      {"halvi_gate_show", A::at_once},    {"halvi_app_ready", A::at_once},
      {"halvi_window_ctl", A::task},      {"halvi_open_window", A::task},
      {"halvi_open_app_window", A::at_once}, {"halvi_signin_state", A::at_once},
      {"halvi_signin_mint", A::task},     {"halvi_signin_share", A::task},
      {"halvi_signin_forget", A::task_reply_only}, {"halvi_signin_forget_here", A::task},
      {"halvi_update_begin", A::at_once}, {"halvi_update_chunk", A::at_once},
      {"halvi_orvim_begin", A::at_once},  {"halvi_orvim_chunk", A::at_once},
      {"halvi_orvim_cancel", A::at_once}, {"halvi_update_install", A::at_once},
      {"halvi_orvim_install", A::task},   {"halvi_orvim_installed", A::task_reply_only},
      {"halvi_orvim_launch", A::at_once}, {"halvi_rd_start", A::task_reply_only},
      {"halvi_rd_set_password", A::task}, {"halvi_rd_new_password", A::task_reply_only},
      {"halvi_rd_info", A::task_reply_only},
  };
  return m;
}

// Rows added by anyone must use one of the shell's names, once, answered the way it must be.
TEST(CommandTable, RowsAreShellCommandsAnsweredTheirWay) {
  std::set<std::string_view> seen;
  for (const auto& row : hs::command_table(test_shell)) {
    EXPECT_TRUE(seen.insert(row.name).second) << "twice: " << row.name;
    auto it = expected_commands().find(std::string(row.name));
    ASSERT_NE(it, expected_commands().end()) << "not a shell command: " << row.name;
    EXPECT_EQ(row.answered, it->second) << row.name;
    EXPECT_NE(row.handler, nullptr) << row.name;
  }
  for (auto name : {"halvi_gate_open", "halvi_gate_show", "halvi_app_ready"}) EXPECT_TRUE(seen.contains(name)) << name;
}

TEST(InvokeHandler, MatchesWholeNamesExactly) {
  const auto invoke = hs::make_invoke_handler(test_shell);
  const std::vector<std::string> not_found = {
      "HALVI_GATE_OPEN", "Halvi_gate_open", "halvi_gate_open ", " halvi_gate_open", "halvi_gate_opened",
      "halvi_gate_ope",  "halvi_gate",      "halvi-gate-open",  std::string("halvi_gate_open\0", 16),
      "",                "sivra_devtools",  "sivra_private_window", "sivra_set_options",
      "allow-halvi-gate-open",
  };
  for (const auto& name : not_found) {
    Call call(name, hf::Json::object());
    EXPECT_FALSE(invoke(call.inv)) << name;
    EXPECT_FALSE(call.settled_now()) << name;  // left to the framework, which still holds the reply
  }
  // A core command the framework handed on: this shell does not provide it.
  Call core("plugin:menu|new", hf::Json::object());
  EXPECT_TRUE(invoke(core.inv));
  ASSERT_TRUE(core.settled_now());
  auto answer = core.wait();
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.value, "Command plugin:menu|new is not provided by this shell");
  halvi::test::FakeApp app;
  app.registry.add("main", "https://x.invalid/");
  Call known("halvi_gate_open", hf::Json::object(), {"main", "https://x.invalid/", true}, &app);
  EXPECT_TRUE(invoke(known.inv));
  EXPECT_TRUE(known.settled_now());
}

// A test table: one command of each kind, reading one argument.
std::atomic<int> bodies_run{0};
void echo_op(hf::Invocation& inv) {
  auto op = hf::arg_text(inv, "op");
  if (!op) return inv.reply.err(op.error());
  ++bodies_run;
  inv.reply.ok(*op);
}
void payload_size(hf::Invocation& inv) {
  // Reply-only tasks see no arguments.
  auto op = hf::arg_opt_text(inv, "op");
  inv.reply.ok(op && !op->has_value());
}
const hs::CommandRow test_rows[] = {
    {"now", hs::Answered::at_once, echo_op},
    {"later", hs::Answered::task, echo_op},
    {"later_bare", hs::Answered::task_reply_only, payload_size},
};

TEST(Dispatch, AtOnceAnswersInsideTheCallAndArgumentErrorsSkipTheBody) {
  bodies_run = 0;
  Call good("now", {{"op", "center"}});
  EXPECT_TRUE(hs::dispatch(test_rows, good.inv));
  ASSERT_TRUE(good.settled_now());
  auto g = good.wait();
  EXPECT_TRUE(g.ok);
  EXPECT_EQ(g.value, "center");
  EXPECT_EQ(g.thread, std::this_thread::get_id());

  Call bad("now", hf::Json::object());
  EXPECT_TRUE(hs::dispatch(test_rows, bad.inv));
  ASSERT_TRUE(bad.settled_now());
  auto b = bad.wait();
  EXPECT_FALSE(b.ok);
  EXPECT_NE(b.value.get<std::string>().find("`op`"), std::string::npos);
  EXPECT_NE(b.value.get<std::string>().find("`now`"), std::string::npos);

  Call bytes("now", hf::Json{});
  bytes.inv.payload = hf::RawBytes{"xyz"};
  EXPECT_TRUE(hs::dispatch(test_rows, bytes.inv));
  EXPECT_FALSE(bytes.wait().ok);
  EXPECT_EQ(bodies_run, 1);
}

TEST(Dispatch, TaskReturnsAtOnceAndSettlesLaterFromTheTask) {
  // Hold the worker pool so the task cannot have run before dispatch returns.
  const unsigned workers = std::max(1u, std::thread::hardware_concurrency());
  std::promise<void> release;
  auto released = release.get_future().share();
  auto holding = std::make_shared<halvi::test::Arrivals>();
  for (unsigned i = 0; i < workers; ++i) {
    hf::Runtime::global().spawn([released, holding] {
      holding->arrive();
      released.wait_for(10s);
    });
  }
  ASSERT_TRUE(holding->wait_for(static_cast<int>(workers), 10s));

  Call missing_op("later", hf::Json::object());
  Call good("later", {{"op", "maximize"}});
  EXPECT_TRUE(hs::dispatch(test_rows, missing_op.inv));
  EXPECT_TRUE(hs::dispatch(test_rows, good.inv));
  EXPECT_FALSE(missing_op.settled_now());
  EXPECT_FALSE(good.settled_now());
  release.set_value();

  auto m = missing_op.wait();
  EXPECT_FALSE(m.ok);
  EXPECT_NE(m.value.get<std::string>().find("`op`"), std::string::npos);
  EXPECT_NE(m.thread, std::this_thread::get_id());
  auto g = good.wait();
  EXPECT_TRUE(g.ok);
  EXPECT_EQ(g.value, "maximize");
}

TEST(Dispatch, ReplyOnlyTaskReleasesTheRestOfTheCall) {
  Call call("later_bare", {{"op", "ignored"}}, {"main", "https://x.invalid/", true});
  EXPECT_TRUE(hs::dispatch(test_rows, call.inv));
  auto o = call.wait();
  EXPECT_TRUE(o.ok);
  EXPECT_EQ(o.value, true);
}

// The gate and ready commands as the page reaches them, against the context's panel address.
TEST(GateCommands, ThroughTheDispatcher) {
  const auto invoke = hs::make_invoke_handler(test_shell);
  const std::string host_page = "https://app.halvi.example/somewhere";
  halvi::test::FakeApp app;
  auto& main = app.registry.add("main", host_page);
  Call open("halvi_gate_open", hf::Json::object(), {"main", host_page, true}, &app);
  ASSERT_TRUE(invoke(open.inv));
  EXPECT_TRUE(open.wait().ok);
  EXPECT_TRUE(main.visible);

  Call ready("halvi_app_ready", hf::Json::object(), {"main", "http://other.invalid/", true}, &app);
  ASSERT_TRUE(invoke(ready.inv));
  EXPECT_EQ(ready.wait().value, "ready: not the application's own page");
}

TEST(GateCommands, ShowOnlyTheMainWindowOnItsOwnPage) {
  struct Case {
    std::string label, url;
    bool url_known;
    bool start_visible;
    std::optional<std::string> show_fails;
    bool ok;
    std::string error;
    bool visible_after;
  };
  const std::string refused = "gate: not the application's own page";
  const std::vector<Case> cases = {
      {"main", "https://app.halvi.example:8443/other", true, false, {}, true, "", true},
      {"main", "https://app.halvi.example/app/pellor", true, true, {}, true, "", true},  // already visible
      {"halvi-game", "https://app.halvi.example/app/pellor", true, false, {}, false, refused, false},
      {"main", "http://app.halvi.example/app/pellor", true, false, {}, false, refused, false},
      {"main", "https://other.example/app/pellor", true, false, {}, false, refused, false},
      {"main", "https://app.halvi.example/app/pellor", false, false, {}, false, refused, false},
      {"main", "https://app.halvi.example/app/pellor", true, false, "window is being destroyed", false,
       "window is being destroyed", false},
  };
  for (const auto& c : cases) {
    halvi::test::FakeApp app;
    auto& window = app.registry.add(c.label, c.url, c.start_visible);
    if (c.show_fails) window.fail_next = std::pair{std::string("show"), *c.show_fails};
    Call call("halvi_gate_show", hf::Json::object(), {c.label, c.url, c.url_known}, &app);
    hs::halvi_gate_open(call.inv, test_panel);
    auto o = call.wait();
    EXPECT_EQ(o.ok, c.ok) << c.label << " " << c.url;
    if (c.ok) EXPECT_TRUE(o.value.is_null());
    else EXPECT_EQ(o.value, c.error) << c.label << " " << c.url;
    EXPECT_EQ(window.visible, c.visible_after) << c.label << " " << c.url;
    for (const auto& op : window.calls) EXPECT_NE(op, "set_focus");  // no focus or raise
  }
}

TEST(ReadyCommand, AnswersNullOnlyOnTheOwnPage) {
  const std::vector<std::pair<hf::CallerWindow, bool>> cases = {
      {{"main", "https://app.halvi.example/app/pellor", true}, true},
      {{"main", "http://app.halvi.example/app/pellor", true}, false},
      {{"main", "https://another.example/", true}, false},
      {{"private-x", "https://app.halvi.example/", true}, false},
  };
  for (const auto& [caller, own] : cases) {
    halvi::test::FakeApp app;
    auto& window = app.registry.add(caller.label, caller.url);
    Call call("halvi_app_ready", hf::Json::object(), caller, &app);
    hs::halvi_app_ready(call.inv, test_panel);
    auto o = call.wait();
    EXPECT_EQ(o.ok, own) << caller.url;
    if (own) EXPECT_TRUE(o.value.is_null());
    else EXPECT_EQ(o.value, "ready: not the application's own page");
    EXPECT_FALSE(window.visible);  // no other effect
  }
}

}  // namespace
