/*
 * Drives the window commands against a fake application whose main thread is the test thread. Most
 * command bodies run on a worker thread and hand their window operations back, so the test has to
 * pump the fake's loop until the body has ended and its answer can be read. The fake windows
 * record the operations by name and can be told to fail a chosen one, which lets the tables check
 * order, early stops and resulting state. The size, label and address rules are also tested on
 * their own, without a window.
 */
#include "main/window_commands.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <future>
#include <limits>
#include <thread>

#include "main/bridge_script.hpp"
#include "support/fake_app.hpp"

namespace hf = halvi::framework;
namespace hs = halvi::shell;
using halvi::test::FakeApp;
using halvi::test::FakeWebWindow;
using namespace std::chrono_literals;

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
// The address rule compares hosts and lets other paths and ports through, while the init script is
// expected to carry this whole string, query included.
constexpr std::string_view panel = "https://app.halvi.example/app/pellor?standalone=1&sv=1.0.0.9";

// What a reply delivered: on success the value is null in these tests, on failure it is the error
// text.
struct Answer {
  bool ok = false;
  hf::Json value;
};

// Runs a command body on a worker thread, as the dispatcher's task does, while this thread
// (the fake's main thread) runs the window operations it hands over.
class TaskRun {
 public:
  // The body starts at once, but the operations it hands over wait until the test pumps the app,
  // either itself or through finish(). The reply and the worker both hold `this`, so the object
  // must stay where it is until the worker has been joined.
  TaskRun(FakeApp& app, void (*body)(hf::Invocation&), hf::Json payload, std::string label = "halvi-battle-1")
      : m_app(&app) {
    m_inv.command = "cmd";
    m_inv.payload = std::move(payload);
    m_inv.window.label = std::move(label);
    m_inv.app = &app;
    // The promise takes one value and finish() waits for it, so a body must have replied by the
    // time it returns.
    m_inv.reply = hf::Reply([this](bool ok, hf::Json v) {
      m_answer.set_value({ok, std::move(v)});
    });
    // Started last, because the body reads m_inv from the other thread as soon as it runs.
    m_worker = std::thread([this, body] {
      body(m_inv);
      // Set only after the body has returned, so the pumping in finish() does not stop while the
      // body can still hand over an operation.
      m_finished = true;
    });
  }
  // Covers a test that leaves early through an ASSERT: destroying a std::thread that is still
  // joinable would end the whole process.
  ~TaskRun() { finish(); }

  // Pumps before it joins, because the worker may be waiting for an operation that only this
  // thread can run, and joining first would block both. The answer is kept in m_result, since a
  // future can be read once; a later call, such as the destructor's, finds the worker joined and
  // returns the stored answer.
  Answer finish() {
    if (m_worker.joinable()) {
      EXPECT_TRUE(m_app->pump_until([&] { return m_finished.load(); }));
      m_worker.join();
      m_result = m_future.get();
    }
    return m_result;
  }

 private:
  FakeApp* m_app = nullptr;
  hf::Invocation m_inv;
  std::promise<Answer> m_answer;
  std::future<Answer> m_future = m_answer.get_future();
  std::atomic<bool> m_finished{false};
  std::thread m_worker;
  Answer m_result;
};

// For tests that need nothing between start and end: the answer is copied out before the temporary
// is destroyed.
Answer run_task(FakeApp& app, void (*body)(hf::Invocation&), hf::Json payload, std::string label = "halvi-battle-1") {
  return TaskRun(app, body, std::move(payload), std::move(label)).finish();
}

// Binds the panel address, because TaskRun takes a plain function pointer with the invocation as
// its one parameter.
void open_window_on_test_panel(hf::Invocation& inv) { hs::halvi_open_window(inv, panel); }

// ---- sizes ----------------------------------------------------------------------------------

struct SizeCase {
  // An empty optional stands for an argument that was not given.
  std::optional<double> width, height;
  double want_width, want_height;
};

TEST(WindowSizes, CtlSizeDefaultsAndClamps) {
  // The limits here are 320 x 240 to 7680 x 4320, with 1280 x 800 as the default. Infinities go to
  // the bound on their side, and zero or negative sizes to the minimum. NaN has no nearer bound,
  // so it counts as not given and yields the default.
  const std::vector<SizeCase> cases = {
      {std::nullopt, std::nullopt, 1280, 800}, {100, 100, 320, 240},   {10000, 5000, 7680, 4320},
      {320, 240, 320, 240},                    {7680, 4320, 7680, 4320}, {1000.5, 600.25, 1000.5, 600.25},
      {-5, -1e300, 320, 240},                  {inf, inf, 7680, 4320},   {-inf, -inf, 320, 240},
      {nan, nan, 1280, 800},                   {0, 0, 320, 240},
  };
  for (const auto& c : cases) {
    auto [w, h] = hs::clamp_size(c.width, c.height, hs::window_ctl_size_limits);
    // Exact comparison of doubles is fine here: each expected result is the input itself, a bound
    // or the default, with no arithmetic in between.
    EXPECT_EQ(w, c.want_width) << c.width.value_or(-1);
    EXPECT_EQ(h, c.want_height) << c.height.value_or(-1);
  }
}

TEST(WindowSizes, OpenWindowDefaultsAndClamps) {
  // The minimum is larger for this command, 480 x 360, and each side is handled on its own: 100 x
  // 5000 becomes 480 x 4320, and a NaN width with a height of minus infinity becomes 1280 x 360.
  const std::vector<SizeCase> cases = {
      {std::nullopt, std::nullopt, 1280, 800}, {100, 5000, 480, 4320}, {479.9, 359.9, 480, 360},
      {10000, 100, 7680, 360},                 {nan, -inf, 1280, 360}, {inf, nan, 7680, 800},
  };
  for (const auto& c : cases) {
    auto [w, h] = hs::clamp_size(c.width, c.height, hs::open_window_size_limits);
    EXPECT_EQ(w, c.want_width);
    EXPECT_EQ(h, c.want_height);
  }
}

// ---- labels ---------------------------------------------------------------------------------

TEST(WindowLabel, KeepsOnlyAsciiLettersDigitsUnderscoreAndHyphen) {
  const std::string sixty(60, 'a');
  // Characters outside the allowed set are dropped, not replaced, and a label with nothing left
  // falls back to `halvi-game`. The limit of 48 counts what is kept: 47 letters b, a space, an
  // accented letter and `cd` give the 47 letters and `c`. The case with a zero byte passes its
  // length of 3, since the literal alone would end at that byte.
  const std::vector<std::pair<std::optional<std::string>, std::string>> cases = {
      {std::nullopt, "halvi-game"},
      {"", "halvi-game"},
      {"halvi-battle-1", "halvi-battle-1"},
      {"private_Room-7", "private_Room-7"},
      {"halvi battle 1", "halvibattle1"},
      {"a.b/c\\d:e;f<g>\"h'", "abcdefgh"},
      {"نبرد-1", "-1"},
      {"نبرد", "halvi-game"},
      {" !?. ", "halvi-game"},
      {std::string("x\0y", 3), "xy"},
      {sixty, std::string(48, 'a')},
      {std::string(47, 'b') + " é" + "cd", std::string(47, 'b') + "c"},
      {"main", "main"},
  };
  for (const auto& [label, want] : cases) EXPECT_EQ(hs::clean_window_label(label), want) << label.value_or("<none>");
}

// ---- host rule ------------------------------------------------------------------------------

TEST(WindowHostRule, OnlyHttpsOnThePanelHostPasses) {
  using R = hs::AddressRefusal;
  // `want` holds either the address as it is written out again or the reason for the refusal, so a
  // refusal for the wrong reason fails too.
  struct Case {
    std::string url;
    std::expected<std::string, R> want;
  };
  const std::vector<Case> cases = {
      {"https://app.halvi.example/app/battle?id=1#x", "https://app.halvi.example/app/battle?id=1#x"},
      {"https://APP.Halvi.EXAMPLE:8443/a", "https://app.halvi.example:8443/a"},
      {"https://app.halvi.example:443", "https://app.halvi.example/"},
      {"HTTPS://app.halvi.example/", "https://app.halvi.example/"},
      {"https://app.halvi.example/app/battle?ids[]=1|2#a#b", "https://app.halvi.example/app/battle?ids[]=1|2#a#b"},
      // read as the web view reads them, and opened as they are written out again
      {"https:app.halvi.example/x", "https://app.halvi.example/x"},
      {"https://app.halvi.example\\evil.test/", "https://app.halvi.example/evil.test/"},
      {"https://app.halvi.exa\tmple/", "https://app.halvi.example/"},
      {"https://app.halvi.example/\n", "https://app.halvi.example/"},
      {" https://app.halvi.example/a b", "https://app.halvi.example/a%20b"},
      {"https://app.halvi.example/app/pellor?name=علی", "https://app.halvi.example/app/pellor?name=%D8%B9%D9%84%DB%8C"},
      {"https://app.halvi.example/a/../b", "https://app.halvi.example/b"},
      {"https://ａｐｐ.halvi.example/", "https://app.halvi.example/"},  // full-width letters fold
      {"https://app%2Ehalvi.example/", "https://app.halvi.example/"},
      {"https://user:pw@app.halvi.example/", "https://user:pw@app.halvi.example/"},
      {"https://@app.halvi.example/", "https://app.halvi.example/"},
      {"http://app.halvi.example/app", std::unexpected(R::foreign_host)},
      {"https://www.halvi.example/", std::unexpected(R::foreign_host)},
      {"https://halvi.example/", std::unexpected(R::foreign_host)},
      {"https://evil.app.halvi.example/", std::unexpected(R::foreign_host)},
      {"https://app.halvi.example.evil.test/", std::unexpected(R::foreign_host)},
      {"https://app.halvi.example@evil.test/", std::unexpected(R::foreign_host)},
      {"https://u@app.halvi.example@elsewhere.test/landing", std::unexpected(R::foreign_host)},
      {"https://evil.test\\@app.halvi.example/", std::unexpected(R::foreign_host)},
      {"https://аpp.halvi.example/", std::unexpected(R::foreign_host)},  // Cyrillic a
      {"https://app.halvi.example%2e/", std::unexpected(R::foreign_host)},  // app.halvi.example.
      {"https://app.halvi.example./", std::unexpected(R::foreign_host)},
      {"https://10.0.0.5.evil.example/", std::unexpected(R::foreign_host)},
      {"halvi-app://localhost/index.html", std::unexpected(R::foreign_host)},
      {"javascript:alert(1)", std::unexpected(R::foreign_host)},
      {"https://app.halvi.example:.evil.test/escaped", std::unexpected(R::bad_address)},
      {"https://app.halvi.example:-evil.example/", std::unexpected(R::bad_address)},
      {"https://app.halvi.example:x/p", std::unexpected(R::bad_address)},
      {"https://app.halvi.example:99999/", std::unexpected(R::bad_address)},
      {"https://app.halvi.example%00/", std::unexpected(R::bad_address)},
      {"not an address", std::unexpected(R::bad_address)},
      {"/app/pellor", std::unexpected(R::bad_address)},
      {"", std::unexpected(R::bad_address)},
  };
  for (const auto& c : cases) EXPECT_EQ(hs::panel_host_address(c.url, panel), c.want) << c.url;
}

TEST(WindowHostRule, AnUnparsablePanelAddressRefusesEverything) {
  // The requested address would pass with a usable panel address, so the refusal comes from the
  // panel value alone: empty, without a scheme, or with a space in its host.
  for (std::string_view bad_panel : {"", "app.halvi.example", "https://bad host/"})
    EXPECT_EQ(hs::panel_host_address("https://app.halvi.example/", bad_panel),
              std::unexpected(hs::AddressRefusal::no_panel_address));
}

// ---- halvi_window_ctl -----------------------------------------------------------------------

using Calls = std::vector<std::string>;

TEST(WindowCtl, EachOpRunsItsOperationsInOrder) {
  struct Case {
    hf::Json payload;
    // The operation that is to fail and the message it fails with; empty lets them all succeed.
    std::optional<std::pair<std::string, std::string>> fail;
    Calls want_calls;
    std::optional<std::string> want_error;  // none: answered null
  };
  const Calls size_calls = {"set_fullscreen", "unmaximize", "set_inner_size", "center"};
  // For `size` only a failing set_inner_size counts: it becomes the answer and center is not
  // reached, while failures of set_fullscreen, unmaximize and center are passed over. For `front`
  // a failing show is passed over and set_focus still runs, but the error of set_focus is the
  // answer. Op names must match exactly, so another case or a trailing space gives the unknown-op
  // error and no window call.
  const std::vector<Case> cases = {
      {{{"op", "size"}}, {}, size_calls, {}},
      {{{"op", "size"}, {"width", 100}, {"height", nullptr}}, {}, size_calls, {}},
      {{{"op", "size"}}, {{"set_fullscreen", "no"}}, size_calls, {}},
      {{{"op", "size"}}, {{"unmaximize", "no"}}, size_calls, {}},
      {{{"op", "size"}}, {{"center", "no"}}, size_calls, {}},
      {{{"op", "size"}}, {{"set_inner_size", "too big"}}, {"set_fullscreen", "unmaximize", "set_inner_size"}, "too big"},
      {{{"op", "close"}}, {}, {"close"}, {}},
      {{{"op", "close"}}, {{"close", "refused"}}, {"close"}, "refused"},
      {{{"op", "front"}}, {}, {"show", "set_focus"}, {}},
      {{{"op", "front"}}, {{"show", "hidden"}}, {"show", "set_focus"}, {}},
      {{{"op", "front"}}, {{"set_focus", "no focus"}}, {"show", "set_focus"}, "no focus"},
      {{{"op", "framed"}}, {}, {"set_decorations"}, {}},
      {{{"op", "frameless"}, {"width", 1}}, {{"set_decorations", "wm"}}, {"set_decorations"}, "wm"},
      {{{"op", "maximize"}}, {}, {"maximize"}, {}},
      {{{"op", "fullscreen"}}, {{"set_fullscreen", "fs"}}, {"set_fullscreen"}, "fs"},
      {{{"op", "Size"}}, {}, {}, "halvi_window_ctl: unknown op"},
      {{{"op", "FRONT"}}, {}, {}, "halvi_window_ctl: unknown op"},
      {{{"op", "size "}}, {}, {}, "halvi_window_ctl: unknown op"},
      {{{"op", ""}}, {}, {}, "halvi_window_ctl: unknown op"},
      {{{"op", "unfullscreen"}}, {}, {}, "halvi_window_ctl: unknown op"},
  };
  // Each case gets its own app and window, so the recorded calls start out empty and belong to
  // that case alone.
  for (const auto& c : cases) {
    FakeApp app;
    FakeWebWindow& window = app.registry.add("halvi-battle-1", "https://app.halvi.example/");
    window.fail_next = c.fail;
    auto answer = run_task(app, hs::halvi_window_ctl, c.payload);
    EXPECT_EQ(window.calls, c.want_calls) << c.payload.dump();
    if (c.want_error) {
      EXPECT_FALSE(answer.ok) << c.payload.dump();
      EXPECT_EQ(answer.value, *c.want_error) << c.payload.dump();
    } else {
      EXPECT_TRUE(answer.ok) << c.payload.dump() << answer.value.dump();
      EXPECT_TRUE(answer.value.is_null());
    }
  }
}

TEST(WindowCtl, OpsLeaveTheWindowInTheirState) {
  struct Case {
    std::string op;
    bool visible, focused, decorated, maximized, fullscreen, closed;
  };
  // Each op changes only its own state. The window starts hidden, so `maximize` and `fullscreen`
  // are expected to leave it hidden, and `front` is the one that shows and focuses it.
  const std::vector<Case> cases = {
      {"front", true, true, true, false, false, false},      {"frameless", false, false, false, false, false, false},
      {"framed", false, false, true, false, false, false},   {"maximize", false, false, true, true, false, false},
      {"fullscreen", false, false, true, false, true, false}, {"close", false, false, true, false, false, true},
  };
  for (const auto& c : cases) {
    FakeApp app;
    FakeWebWindow& window = app.registry.add("halvi-battle-1", "https://app.halvi.example/", /*visible=*/false);
    // Only the `framed` case starts without decorations; starting with them would let an op that
    // does nothing pass. The `frameless` case starts decorated for the same reason.
    window.decorated = c.op != "framed";
    auto answer = run_task(app, hs::halvi_window_ctl, {{"op", c.op}});
    EXPECT_TRUE(answer.ok) << c.op;
    EXPECT_EQ(window.visible, c.visible) << c.op;
    EXPECT_EQ(window.focused, c.focused) << c.op;
    EXPECT_EQ(window.decorated, c.decorated) << c.op;
    EXPECT_EQ(window.maximized, c.maximized) << c.op;
    EXPECT_EQ(window.fullscreen, c.fullscreen) << c.op;
    EXPECT_EQ(window.closed, c.closed) << c.op;
  }
}

TEST(WindowCtl, SizeLeavesFullScreenAndMaximizedThenSetsTheClampedSize) {
  struct Case {
    hf::Json payload;
    double width, height;
  };
  // Fractions survive, as in 1024.5, and each side is clamped separately: -3.5 by 1e308 becomes
  // 320 x 4320.
  const std::vector<Case> cases = {
      {{{"op", "size"}}, 1280, 800},
      {{{"op", "size"}, {"width", 100}, {"height", 100}}, 320, 240},
      {{{"op", "size"}, {"width", 10000}, {"height", 5000}}, 7680, 4320},
      {{{"op", "size"}, {"width", -3.5}, {"height", 1e308}}, 320, 4320},
      {{{"op", "size"}, {"width", 1024.5}, {"height", 700}}, 1024.5, 700},
  };
  for (const auto& c : cases) {
    FakeApp app;
    FakeWebWindow& window = app.registry.add("main", "https://app.halvi.example/");
    // Both states are set at the start, so the two checks below fail unless the command itself
    // leaves full screen and maximized.
    window.fullscreen = window.maximized = true;
    // The window acted on is the one named by the caller's label, here the main window; the
    // payload names none.
    auto answer = run_task(app, hs::halvi_window_ctl, c.payload, "main");
    EXPECT_TRUE(answer.ok) << answer.value.dump();
    EXPECT_FALSE(window.fullscreen);
    EXPECT_FALSE(window.maximized);
    EXPECT_EQ(window.spec.width, c.width) << c.payload.dump();
    EXPECT_EQ(window.spec.height, c.height) << c.payload.dump();
  }
}

TEST(WindowCtl, ArgumentErrorsAndAMissingWindowTouchNothing) {
  struct Case {
    hf::Json payload;
    std::string label;
    std::string want_in_error;
  };
  // A size of the wrong type is an error, although a null one counts as not given. The last case
  // has valid arguments, but its caller label belongs to no window. Only the telling part of each
  // message is compared.
  const std::vector<Case> cases = {
      {hf::Json::object(), "halvi-battle-1", "`op`"},
      {{{"op", 3}}, "halvi-battle-1", "`op`"},
      {{{"op", "size"}, {"width", "wide"}}, "halvi-battle-1", "`width`"},
      {{{"op", "size"}, {"height", true}}, "halvi-battle-1", "`height`"},
      {{{"op", "size"}}, "gone", "not found"},
  };
  for (const auto& c : cases) {
    FakeApp app;
    FakeWebWindow& window = app.registry.add("halvi-battle-1", "https://app.halvi.example/");
    auto answer = run_task(app, hs::halvi_window_ctl, c.payload, c.label);
    EXPECT_FALSE(answer.ok);
    EXPECT_NE(answer.value.get<std::string>().find(c.want_in_error), std::string::npos) << answer.value.dump();
    // The valid op `size` would begin with set_fullscreen, so an empty list shows that width and
    // height are checked before the first operation. In the last case it shows that no other
    // window is used in place of the missing one.
    EXPECT_TRUE(window.calls.empty()) << c.payload.dump();
  }
}

TEST(WindowCtl, RawBytesAreAnArgumentError) {
  FakeApp app;
  FakeWebWindow& window = app.registry.add("halvi-battle-1", "https://app.halvi.example/");
  hf::Invocation inv;
  inv.command = "halvi_window_ctl";
  // The bytes spell a valid op, but they are not an object with an `op` member, so the command
  // must not take them for one.
  inv.payload = hf::RawBytes{"size"};
  inv.window.label = "halvi-battle-1";
  inv.app = &app;
  // A local is enough to receive the answer, because the body runs on this thread and has replied
  // when the call returns.
  std::optional<Answer> answer;
  inv.reply = hf::Reply([&](bool ok, hf::Json v) { answer = Answer{ok, std::move(v)}; });
  hs::halvi_window_ctl(inv);  // on the main thread run_on_main calls straight through
  ASSERT_TRUE(answer);
  EXPECT_FALSE(answer->ok);
  EXPECT_NE(answer->value.get<std::string>().find("`op`"), std::string::npos);
  EXPECT_TRUE(window.calls.empty());
}

TEST(WindowCtl, AWindowClosedBetweenOperationsIsFoundMissing) {
  FakeApp app;
  FakeWebWindow& window = app.registry.add("halvi-battle-1", "https://app.halvi.example/");
  // Kept as an object instead of going through run_task, so that the test can step in while the
  // command is under way.
  TaskRun run(app, hs::halvi_window_ctl, {{"op", "size"}});
  // The look-up that checks the caller, then the first operation.
  ASSERT_TRUE(app.pump_until([&] { return window.calls.size() == 1; }));
  // The worker may already be waiting with its next operation, but nothing runs until this thread
  // pumps again. The change therefore falls between set_fullscreen and whatever follows it.
  window.closed = true;  // the user closes the window while the task runs
  auto answer = run.finish();
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.value, "window `halvi-battle-1` not found");
  // The full run for `size` would record four calls; after the window is gone no further one
  // reaches it.
  EXPECT_EQ(window.calls, Calls{"set_fullscreen"});
}

// An event loop that is ending refuses the hand-over: the task commands answer at once and
// nothing waits for an operation that will never run.
TEST(WindowCommands, ARefusedHandOverIsAnsweredNotWaitedFor) {
  struct Case {
    void (*body)(hf::Invocation&);
    hf::Json payload;
    std::string label;
    std::string want;
  };
  // The two commands report the same refusal differently: halvi_window_ctl answers as if the
  // window were missing, while the open command passes on that the loop has ended. The arguments
  // are valid in both, so nothing else can cause the error.
  const std::vector<Case> cases = {
      {hs::halvi_window_ctl, {{"op", "size"}}, "halvi-battle-1", "window `halvi-battle-1` not found"},
      {open_window_on_test_panel, {{"url", "https://app.halvi.example/b"}}, "main", "the event loop has ended"},
  };
  for (const auto& c : cases) {
    // Shared with the task thread, which a broken hand-over would leave waiting.
    auto app = std::make_shared<FakeApp>();
    FakeWebWindow& window = app->registry.add("halvi-battle-1", "https://app.halvi.example/");
    app->loop_gone = true;
    // The promise is shared and the case is copied into the thread, because the detached thread
    // may outlive this turn of the loop when the wait below runs out.
    auto answer = std::make_shared<std::promise<Answer>>();
    auto answered = answer->get_future();
    std::thread([app, answer, c] {
      hf::Invocation inv;
      inv.command = "cmd";
      inv.payload = c.payload;
      inv.window.label = c.label;
      inv.app = app.get();
      inv.reply = hf::Reply([answer](bool ok, hf::Json v) { answer->set_value({ok, std::move(v)}); });
      c.body(inv);
    }).detach();
    // A bound that only a hang reaches, also on a loaded machine under Wine.
    ASSERT_EQ(answered.wait_for(60s), std::future_status::ready) << c.payload.dump();
    const Answer got = answered.get();
    EXPECT_FALSE(got.ok);
    EXPECT_EQ(got.value, c.want);
    EXPECT_TRUE(window.calls.empty());
    // The one window is the one added above, so the open command has made none.
    EXPECT_EQ(app->registry.windows.size(), 1u);
  }
}

// ---- halvi_open_window ----------------------------------------------------------------------

TEST(OpenWindow, BuildsTheWindowFromTheCleanedArguments) {
  struct Case {
    hf::Json payload;
    std::string label, title, url;
    double width, height;
  };
  // The arguments are cleaned before the window is built: the label `halvi-battle 7!` becomes
  // `halvi-battle7`, a size of 100 x 5000 becomes 480 x 4320, and the address gets its host in
  // lower case and a closing slash. A null argument counts as not given and takes the default, but
  // an empty title is kept as it is.
  const std::vector<Case> cases = {
      {{{"url", "https://app.halvi.example/app/battle"}},
       "halvi-game", "هالوی", "https://app.halvi.example/app/battle", 1280, 800},
      {{{"url", "https://APP.halvi.example:8443"}, {"width", 100}, {"height", 5000}, {"label", "halvi-battle 7!"},
        {"title", ""}},
       "halvi-battle7", "", "https://app.halvi.example:8443/", 480, 4320},
      {{{"url", "https://app.halvi.example/x?a=1&b=2"}, {"width", 900.5}, {"height", nullptr}, {"label", nullptr},
        {"title", nullptr}},
       "halvi-game", "هالوی", "https://app.halvi.example/x?a=1&b=2", 900.5, 800},
      {{{"url", "https://app.halvi.example/"}, {"label", "نبرد"}, {"title", "Battle <1>"}},
       "halvi-game", "Battle <1>", "https://app.halvi.example/", 1280, 800},
  };
  for (const auto& c : cases) {
    FakeApp app;
    auto answer = run_task(app, open_window_on_test_panel, c.payload, "main");
    EXPECT_TRUE(answer.ok) << answer.value.dump();
    EXPECT_TRUE(answer.value.is_null());
    // Looked up by the cleaned label, so a window registered under the raw one would not be found.
    FakeWebWindow* window = app.registry.fake(c.label);
    ASSERT_NE(window, nullptr) << c.payload.dump();
    EXPECT_EQ(window->spec.title, c.title);
    EXPECT_EQ(window->spec.url, c.url);
    EXPECT_EQ(window->spec.width, c.width);
    EXPECT_EQ(window->spec.height, c.height);
    EXPECT_TRUE(window->spec.visible);
    // A new window is built visible, so only the focus is still asked for and no show is recorded.
    EXPECT_EQ(window->calls, Calls{"set_focus"});
  }
}

TEST(OpenWindow, InitScriptSetsThePanelAddressBeforeTheBridgeAndNoBootLanguage) {
  FakeApp app;
  auto answer = run_task(app, open_window_on_test_panel, {{"url", "https://app.halvi.example/b"}}, "main");
  ASSERT_TRUE(answer.ok);
  // The address comes first because the script runs from top to bottom and the bridge follows it.
  // Comparing the whole text also shows that nothing else, such as a boot language, is put in.
  const std::string want = "window.__HV_PANEL_URL=\"" + std::string(panel) + "\";\n" +
                           std::string(hs::bridge_script());
  EXPECT_EQ(app.registry.fake("halvi-game")->spec.init_script, want);
  // Ties the command to the function that builds the script, so that the two cannot drift apart.
  EXPECT_EQ(hs::open_window_init_script(panel), want);
}

TEST(OpenWindow, AnExistingLabelIsOnlyBroughtForward) {
  // The main window, the default label and a label chosen by the page are all treated alike.
  for (std::string label : {"main", "halvi-game", "halvi-battle-1"}) {
    FakeApp app;
    FakeWebWindow& existing = app.registry.add(label, "https://app.halvi.example/old");
    existing.spec.width = 1000;
    existing.fail_next = {"show", "cannot show"};  // ignored
    // The request differs from the open window in address and width, so the checks below would
    // notice if either were applied. The failing show must neither stop set_focus nor become the
    // answer.
    auto answer = run_task(app, open_window_on_test_panel,
                           {{"url", "https://app.halvi.example/new"}, {"label", label}, {"width", 2000},
                            {"title", "new"}},
                           "main");
    EXPECT_TRUE(answer.ok) << answer.value.dump();
    EXPECT_EQ(app.registry.windows.size(), 1u);
    EXPECT_EQ(existing.calls, (Calls{"show", "set_focus"}));
    EXPECT_EQ(existing.url, "https://app.halvi.example/old");
    EXPECT_EQ(existing.spec.width, 1000);
  }
}

TEST(OpenWindow, RefusalsOpenNothing) {
  struct Case {
    hf::Json payload;
    std::string want_error;
  };
  // An address without a scheme, such as the last one, does not parse and is therefore a bad
  // address rather than a foreign host.
  const std::vector<Case> cases = {
      {{{"url", "http://app.halvi.example/"}}, "halvi_open_window: foreign host refused"},
      {{{"url", "https://evil.test/"}}, "halvi_open_window: foreign host refused"},
      {{{"url", "https://evil.test\\@app.halvi.example/"}}, "halvi_open_window: foreign host refused"},
      {{{"url", "https://app.halvi.example:.evil.test/escaped"}}, "halvi_open_window: bad address"},
      {{{"url", "app.halvi.example/battle"}}, "halvi_open_window: bad address"},
  };
  for (const auto& c : cases) {
    FakeApp app;
    auto answer = run_task(app, open_window_on_test_panel, c.payload, "main");
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.value, c.want_error);
    EXPECT_TRUE(app.registry.windows.empty());
  }
  // A missing or wrongly typed argument is refused before a window exists. In the last three
  // payloads the address is acceptable, so the refusal comes from the width, label or title.
  for (hf::Json payload : {hf::Json::object(), hf::Json{{"url", 1}},
                           hf::Json{{"url", "https://app.halvi.example/"}, {"width", "1"}},
                           hf::Json{{"url", "https://app.halvi.example/"}, {"label", 5}},
                           hf::Json{{"url", "https://app.halvi.example/"}, {"title", false}}}) {
    FakeApp app;
    auto answer = run_task(app, open_window_on_test_panel, payload, "main");
    EXPECT_FALSE(answer.ok);
    EXPECT_TRUE(answer.value.get<std::string>().starts_with("invalid args")) << answer.value.dump();
    EXPECT_TRUE(app.registry.windows.empty());
  }
}

TEST(OpenWindow, WithoutAPanelAddressNothingOpens) {
  FakeApp app;
  hf::Invocation inv;
  inv.payload = hf::Json{{"url", "https://app.halvi.example/"}};
  inv.app = &app;
  std::optional<Answer> answer;
  inv.reply = hf::Reply([&](bool ok, hf::Json v) { answer = Answer{ok, std::move(v)}; });
  // The text `no panel` has no scheme and does not parse as an address. The requested address
  // would pass otherwise, so the error can only come from the panel value.
  hs::halvi_open_window(inv, "no panel");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->value, "halvi_open_window: no panel address");
  EXPECT_TRUE(app.registry.windows.empty());
}

// ---- halvi_open_app_window (refusals; starting a copy is shown end to end) -------------------
// The program lookup given here finds no program, so nothing is ever started: a copy of a real
// program (of this test binary, say) would go on running. A refused address never asks it.

Answer open_app_window(const hf::Json& payload, std::string_view panel_address, int& lookups) {
  // No app and no worker are needed on these paths: the reply has to come before start_app_window
  // returns, which is checked below.
  hf::Invocation inv;
  inv.payload = payload;
  std::optional<Answer> answer;
  inv.reply = hf::Reply([&](bool ok, hf::Json v) { answer = Answer{ok, std::move(v)}; });
  hs::start_app_window(inv, panel_address, [&]() -> std::expected<std::filesystem::path, std::string> {
    // Counting the calls lets the test tell an address that was refused from one that got as far
    // as the program lookup.
    ++lookups;
    return std::unexpected(std::string("no program in this test"));
  });
  EXPECT_TRUE(answer);
  // Without an answer the caller gets a failed, null one and goes on to its own checks, instead of
  // reading an empty optional.
  return answer.value_or(Answer{});
}

TEST(OpenAppWindow, RefusalsCarryNoPrefixAndStartNothing) {
  struct Case {
    std::string url;
    std::string want_error;
  };
  // These errors come without the command's name in front, unlike those of halvi_open_window; only
  // the error for a missing panel address below carries it.
  const std::vector<Case> cases = {
      {"https://evil.test/app", "foreign host refused"},
      {"http://app.halvi.example/app", "foreign host refused"},
      {"https://app.halvi.example@evil.test/", "foreign host refused"},
      {"https://u@app.halvi.example@elsewhere.test/landing", "foreign host refused"},
      {"https://app.halvi.example:.evil.test/escaped", "bad address"},
      {"https://app.halvi.example:x/", "bad address"},
      {"nothing", "bad address"},
  };
  // Shared by all the calls of this test, so it adds up over the refused addresses and the
  // accepted one.
  int lookups = 0;
  for (const auto& c : cases) {
    auto answer = open_app_window({{"url", c.url}}, panel, lookups);
    EXPECT_FALSE(answer.ok) << c.url;
    EXPECT_EQ(answer.value, c.want_error) << c.url;
  }
  EXPECT_EQ(open_app_window({{"url", "https://app.halvi.example/"}}, "", lookups).value,
            "halvi_open_app_window: no panel address");
  EXPECT_EQ(lookups, 0);
  // An accepted address asks for the program; here that fails, with the lookup's error.
  EXPECT_EQ(open_app_window({{"url", "https://app.halvi.example/a/../b"}}, panel, lookups).value,
            "no program in this test");
  // The single lookup belongs to the accepted address just above; the eight refusals before it
  // added none.
  EXPECT_EQ(lookups, 1);
}

}  // namespace
