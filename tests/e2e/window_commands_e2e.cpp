// The window commands in the real program: the panel page resizes, re-frames, fronts and closes
// windows, opens further windows on the panel's host and starts a second copy of the program.
// Each test page runs a list of steps through the command channel and reports what it saw.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "command_page.hpp"
#include "fake_platform.hpp"
#include "halvi/build_settings.hpp"
#include "shell_process.hpp"

namespace halvi::e2e {
namespace {

// Drives the running program from web pages. A test registers its pages on the fake platform and
// starts the shell on the panel page, whose script issues the window commands and sends its
// findings with hvReport. The C++ side fetches each finding by its kind with report() and checks
// it, and a null report ends the test, as later checks would index into nothing. Pages for further
// windows have to be registered before the panel's script opens them. What a page can't tell, such
// as a window's title or that it has gone, is read from the X server's window list.
const std::string panel_address(build::panel_address);
const std::string panel_path = "/app/pellor";

// Helpers the window pages add to the command page's: facts(label) reads the window's state
// through the framework's own window queries; seen(kind) what the page itself sees.
const char* const window_helpers = R"(
async function facts(label) {
  const ask = async (q) => (await call("plugin:window|" + q, {label: label})).value;
  return {inner: [innerWidth, innerHeight], outer: await ask("outer_size"), pos: await ask("outer_position"),
          fullscreen: await ask("is_fullscreen"), maximized: await ask("is_maximized"),
          decorated: await ask("is_decorated"), visible: await ask("is_visible"),
          screen: [screen.width, screen.height]};
}
function seen(kind) {
  return {kind: kind, href: location.href, top: window === window.top,
          panel: "__HV_PANEL_URL" in window ? window.__HV_PANEL_URL : null,
          has_boot_lang: "__HV_BOOT_LANG" in window};
}
)";

// A page whose body script is `body` (an async function body), run once the page has loaded.
std::string page(const std::string& body) { return command_page(body, window_helpers); }

// The title has to match in full, so a window titled "First" does not count for "Fir".
bool has_window_titled(const std::string& title) {
  for (const auto& w : x_top_level_windows())
    if (w.title == title) return true;
  return false;
}

// Polls the X server (the window list has no change event to wait on) up to the time-out.
bool eventually(const std::function<bool()>& pred, std::chrono::milliseconds timeout = 15s) {
  // The steady clock keeps the time-out right when the wall clock is set. The predicate is tried
  // before the time is looked at, so it runs at least once even with a time-out of 0, and once
  // more after the last pause. The default of 15 s allows about 300 tries, 50 ms apart.
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

class WindowCommands : public PanelTest {
 protected:
  // Leaves LANG as the one variable that decides the message language: LC_ALL and then LC_MESSAGES
  // would take precedence over it if the machine running the tests had them set.
  void SetUp() override {
    PanelTest::SetUp();
    shell.set_env("LANG", "C.UTF-8");
    shell.unset_env("LC_ALL");
    shell.unset_env("LC_MESSAGES");
  }
  // The page is set before the start, so that it is there for the shell's first request. A failed
  // ASSERT_TRUE returns from this helper only; the calling test runs on to its own check of the
  // report.
  void start_on_panel(const std::string& body) {
    platform.set_page(panel_path, page(body));
    ASSERT_TRUE(shell.start()) << shell.stderr_text();
  }
};

// In a window opened by the panel, which has no minimum inner size of its own.
TEST_F(WindowCommands, SizeClampsAndCentres) {
  // The arguments as sent to the command, and the inner size the page should then see.
  struct Case {
    nlohmann::json args;
    int width, height;
  };
  // Width and height are clamped each by itself, width to 320..7680 and height to 240..4320: 100 x
  // 100 becomes 320 x 240, while 640 x 5000 keeps its width and becomes 640 x 4320. Missing values
  // mean 1280 x 800, and a fraction is cut off, 800.5 giving 800.
  const std::vector<Case> cases = {
      {{{"op", "size"}, {"width", 1000}, {"height", 700}}, 1000, 700},
      {{{"op", "size"}}, 1280, 800},
      {{{"op", "size"}, {"width", 100}, {"height", 100}}, 320, 240},
      {{{"op", "size"}, {"width", 10000}, {"height", 240}}, 7680, 240},
      {{{"op", "size"}, {"width", 640}, {"height", 5000}}, 640, 4320},
      {{{"op", "size"}, {"width", 800.5}, {"height", 600}}, 800, 600},
  };
  std::string body;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    // All cases run one after another in the same window. The braces give each its own scope, as
    // "const answer" could not be declared twice in one function body. The page waits until it
    // sees the new size itself before facts() takes its single reading. The kinds size-0 to size-5
    // are what the loop below asks for.
    body += "{ const answer = await call('halvi_window_ctl', " + c.args.dump() + ");\n"
            "  await until(() => innerWidth === " + std::to_string(c.width) + " && innerHeight === " +
            std::to_string(c.height) + ", 5000);\n"
            "  hvReport(Object.assign({kind: 'size-" + std::to_string(i) +
            "', answer}, await facts('halvi-battle-1'))); }\n";
  }
  platform.set_page("/sizes", page(body));
  // The label has to be the one that the script above passes to facts(), or the queries would ask
  // about another window.
  start_on_panel("await call('halvi_open_window', {url: 'https://app.halvi.example/sizes', label: 'halvi-battle-1'});");
  for (std::size_t i = 0; i < cases.size(); ++i) {
    auto r = report("size-" + std::to_string(i));
    if (r.is_null()) return;
    const auto& c = cases[i];
    EXPECT_EQ(r["answer"]["ok"], true) << r.dump();
    EXPECT_EQ(r["inner"], (nlohmann::json{c.width, c.height})) << c.args.dump();
    // Centred on the screen, where the window fits on it.
    int outer_w = r["outer"].value("width", 0), outer_h = r["outer"].value("height", 0);
    int screen_w = r["screen"][0], screen_h = r["screen"][1];
    // A window larger than the screen has no centred place to compare with, so the 7680 wide case
    // is skipped on a smaller screen. On a screen 1920 wide, an outer width of 1000 should give x
    // = 460. The tolerance of 1 allows for either rounding when the free space is odd.
    if (outer_w <= screen_w && outer_h <= screen_h) {
      EXPECT_NEAR(r["pos"].value("x", -1), (screen_w - outer_w) / 2, 1) << r.dump();
      EXPECT_NEAR(r["pos"].value("y", -1), (screen_h - outer_h) / 2, 1) << r.dump();
    }
    // One picture is enough; it is taken at the default size of 1280 x 800.
    if (i == 1) {
      auto shot = screenshot("window-size");
      EXPECT_TRUE(shot) << shot.error();
    }
  }
}

// The main window keeps the minimum inner size it was built with (480 x 360).
TEST_F(WindowCommands, OnTheMainWindowItsMinimumInnerSizeHolds) {
  // Two limits meet here. The command's own clamp would turn 100 x 100 into 320 x 240, as in the
  // test before, and the window's larger minimum then raises that to 480 x 360.
  start_on_panel(R"(
const answer = await call('halvi_window_ctl', {op: 'size', width: 100, height: 100});
await until(() => innerWidth === 480 && innerHeight === 360, 5000);
hvReport({kind: 'main-min', answer, inner: [innerWidth, innerHeight]});
)");
  auto r = report("main-min");
  if (r.is_null()) return;
  EXPECT_EQ(r["answer"]["ok"], true) << r.dump();
  EXPECT_EQ(r["inner"], (nlohmann::json{480, 360}));
}

// Each half first puts the window into the special state and then sizes it. The second half asks
// for 900 x 600 and not the default again, so that its wait cannot be satisfied by the 1280 x 800
// left over from the first half.
TEST_F(WindowCommands, SizeLeavesFullScreenAndMaximizedFirst) {
  start_on_panel(R"(
const full = await call('halvi_window_ctl', {op: 'fullscreen'});
await until(() => innerWidth >= screen.width && innerHeight >= screen.height, 5000);
const during = await facts('main');
const sized = await call('halvi_window_ctl', {op: 'size'});
await until(() => innerWidth === 1280 && innerHeight === 800, 5000);
hvReport({kind: 'after-fullscreen', full, during, sized, after: await facts('main')});

const max = await call('halvi_window_ctl', {op: 'maximize'});
const maximized = await facts('main');
const sized2 = await call('halvi_window_ctl', {op: 'size', width: 900, height: 600});
await until(() => innerWidth === 900 && innerHeight === 600, 5000);
hvReport({kind: 'after-maximize', max, maximized, sized2, after: await facts('main')});
)");
  auto full = report("after-fullscreen");
  if (full.is_null()) return;
  EXPECT_EQ(full["full"]["ok"], true) << full.dump();
  // Shows that the window really was in full screen before it was sized; without this, the check
  // that it is not full screen afterwards would also pass if the first command had done nothing.
  EXPECT_EQ(full["during"]["fullscreen"], true) << full.dump();
  EXPECT_GE(full["during"]["inner"][0], full["during"]["screen"][0]) << full.dump();
  EXPECT_EQ(full["sized"]["ok"], true) << full.dump();
  EXPECT_EQ(full["after"]["fullscreen"], false) << full.dump();
  EXPECT_EQ(full["after"]["inner"], (nlohmann::json{1280, 800})) << full.dump();

  auto max = report("after-maximize");
  if (max.is_null()) return;
  EXPECT_EQ(max["max"]["ok"], true) << max.dump();
  EXPECT_EQ(max["after"]["maximized"], false) << max.dump();
  EXPECT_EQ(max["after"]["inner"], (nlohmann::json{900, 600})) << max.dump();
}

// Ops are matched exactly: another case ("Size", "FRONT"), a trailing blank and an empty text all
// count as unknown. The final facts show that neither the frame changes nor the refused ops
// altered the inner size.
TEST_F(WindowCommands, FramesAndUnknownOps) {
  start_on_panel(R"(
const frameless = await call('halvi_window_ctl', {op: 'frameless'});
const without = (await facts('main')).decorated;
const framed = await call('halvi_window_ctl', {op: 'framed'});
const with_frame = (await facts('main')).decorated;
const unknown = [];
for (const op of ['Size', 'FRONT', 'size ', '', 'unfullscreen']) unknown.push(await call('halvi_window_ctl', {op}));
const no_op = await call('halvi_window_ctl', {});
hvReport({kind: 'frames', frameless, without, framed, with_frame, unknown, no_op, after: await facts('main')});
)");
  auto r = report("frames");
  if (r.is_null()) return;
  EXPECT_EQ(r["frameless"]["ok"], true) << r.dump();
  EXPECT_EQ(r["without"], false);
  EXPECT_EQ(r["framed"]["ok"], true) << r.dump();
  EXPECT_EQ(r["with_frame"], true);
  for (const auto& answer : r["unknown"]) {
    EXPECT_EQ(answer["ok"], false);
    EXPECT_EQ(answer["error"], "halvi_window_ctl: unknown op");
  }
  EXPECT_EQ(r["no_op"]["ok"], false);
  // For a missing op the wording is left open, it only has to mention "op". value() turns an
  // absent error into an empty text, which fails the check instead of throwing.
  EXPECT_NE(r["no_op"].value("error", "").find("op"), std::string::npos) << r.dump();
  EXPECT_EQ(r["after"]["inner"], (nlohmann::json{1280, 800}));  // nothing changed
}

// A window opened by the panel: reports what its initialization script left, whether it may
// call a shell command, and then closes itself when asked to.
std::string opened_window_page(const std::string& kind, bool close_after) {
  // When the size command is refused the width will not become 900, so the wait is cut from 5000
  // ms to 0. The report is awaited before the close, because closing the window ends the page that
  // sends it.
  return page("const ctl = await call('halvi_window_ctl', {op: 'size', width: 900, height: 600});\n"
              "await until(() => innerWidth === 900, ctl.ok ? 5000 : 0);\n"
              "await hvReport(Object.assign(seen('" + kind + "'), {ctl, inner: [innerWidth, innerHeight]}));\n" +
              (close_after ? "await call('halvi_window_ctl', {op: 'close'});\n" : ""));
}

TEST_F(WindowCommands, OpenWindowHostRuleLabelsAndPermissions) {
  platform.set_page("/battle", opened_window_page("battle", false));
  platform.set_page("/game", opened_window_page("game", false));
  // The addresses probe the host rule from several sides. Capitals in the host are accepted, and
  // the label "halvi-battle- 1!" holds a blank and a "!" on purpose, to see them dropped. The game
  // window gets no label and a null title, so both fall back to defaults.
  start_on_panel(R"(
const answers = {};
answers.battle = await call('halvi_open_window', {url: 'https://APP.halvi.example/battle?n=1', label: 'halvi-battle- 1!', title: 'Battle'});
answers.game = await call('halvi_open_window', {url: 'https://app.halvi.example/game', title: null});
answers.http = await call('halvi_open_window', {url: 'http://app.halvi.example/battle'});
answers.foreign = await call('halvi_open_window', {url: 'https://www.halvi.example/battle'});
answers.userinfo = await call('halvi_open_window', {url: 'https://app.halvi.example@www.halvi.example/battle'});
answers.bad = await call('halvi_open_window', {url: 'app.halvi.example/battle'});
hvReport({kind: 'opened', answers});
)");
  auto opened = report("opened");
  if (opened.is_null()) return;
  const auto& a = opened["answers"];
  EXPECT_EQ(a["battle"]["ok"], true) << a.dump();
  EXPECT_EQ(a["game"]["ok"], true) << a.dump();
  EXPECT_EQ(a["http"]["error"], "halvi_open_window: foreign host refused");
  EXPECT_EQ(a["foreign"]["error"], "halvi_open_window: foreign host refused");
  EXPECT_EQ(a["userinfo"]["error"], "halvi_open_window: foreign host refused");
  EXPECT_EQ(a["bad"]["error"], "halvi_open_window: bad address");

  // "halvi-battle-1": the panel address and no boot language; commands allowed.
  auto battle = report("battle");
  if (battle.is_null()) return;
  // The host written as APP comes back in lower case and the query is kept.
  EXPECT_EQ(battle["href"], "https://app.halvi.example/battle?n=1");
  EXPECT_EQ(battle["panel"], panel_address);
  EXPECT_EQ(battle["has_boot_lang"], false);
  EXPECT_EQ(battle["top"], true);
  EXPECT_EQ(battle["ctl"]["ok"], true) << battle.dump();
  EXPECT_EQ(battle["inner"], (nlohmann::json{900, 600}));
  EXPECT_TRUE(has_window_titled("Battle"));

  // "halvi-game": every command refused.
  auto game = report("game");
  if (game.is_null()) return;
  // The page is on the same host as the battle page and sends the same command, so the different
  // answer comes from the window's label.
  EXPECT_EQ(game["ctl"]["ok"], false);
  EXPECT_EQ(game["ctl"]["error"], "Command halvi_window_ctl not allowed by ACL");
  EXPECT_TRUE(has_window_titled("هالوی"));
  // The refused http address has the path /battle too. A count of exactly one shows that only the
  // permitted window loaded it.
  EXPECT_EQ(platform.requests_to("/battle").size(), 1u);
}

// A label already in use answers ok without opening anything, and the address, title and width of
// the second call are ignored. The same goes for "main", the label of the window the panel itself
// runs in.
TEST_F(WindowCommands, TheSameLabelOnlyBringsTheWindowForwardAndCloseClosesIt) {
  platform.set_page("/battle", opened_window_page("battle", false));
  platform.set_page("/battle-again", opened_window_page("battle-again", false));
  platform.set_page("/closing", opened_window_page("closing", true));
  start_on_panel(R"(
const first = await call('halvi_open_window', {url: 'https://app.halvi.example/battle', label: 'halvi-battle-1', title: 'First'});
hvReport({kind: 'first', first});
const again = await call('halvi_open_window', {url: 'https://app.halvi.example/battle-again', label: 'halvi-battle-1', title: 'Again', width: 2000});
const main = await call('halvi_open_window', {url: 'https://app.halvi.example/battle-again', label: 'main'});
const closing = await call('halvi_open_window', {url: 'https://app.halvi.example/closing', label: 'private-x', title: 'Closing'});
hvReport({kind: 'again', again, main, closing});
)");
  ASSERT_FALSE(report("battle").is_null());
  auto again = report("again");
  if (again.is_null()) return;
  EXPECT_EQ(again["again"]["ok"], true) << again.dump();
  EXPECT_EQ(again["main"]["ok"], true) << again.dump();
  auto closing = report("closing");
  if (closing.is_null()) {
    // Without the closing page's report, the requests that did arrive are listed as failures, to
    // show how far the pages got.
    for (const auto& q : platform.requests()) ADD_FAILURE() << q.method << " " << q.path << " " << q.body;
    return;
  }
  EXPECT_EQ(closing["ctl"]["ok"], true) << closing.dump();
  // The window goes some time after the command, and its page can no longer report it, so the X
  // server is polled. The checks after it need no polling: "First" has been open since the start,
  // and "Again" should not have appeared.
  EXPECT_TRUE(eventually([] { return !has_window_titled("Closing"); })) << "the closing window stayed";
  EXPECT_TRUE(has_window_titled("First"));
  EXPECT_FALSE(has_window_titled("Again"));
  // Both calls that reused a label named this path, so one request to it would mean that a window
  // had been loaded anew.
  EXPECT_TRUE(platform.requests_to("/battle-again").empty());
}

// The errors here carry no command name in front, unlike those of halvi_open_window. A port that
// is not a number, ":x", makes a bad address and not a foreign host.
TEST_F(WindowCommands, OpenAppWindowStartsASecondCopyOnThatAddress) {
  platform.set_page("/second", opened_window_page("second", true));
  start_on_panel(R"(
const foreign = await call('halvi_open_app_window', {url: 'https://www.halvi.example/second'});
const bad = await call('halvi_open_app_window', {url: 'https://app.halvi.example:x/second'});
const good = await call('halvi_open_app_window', {url: 'https://APP.halvi.example/a/../second?from=panel&x=1'});
hvReport({kind: 'app-window', foreign, bad, good});
)");
  auto r = report("app-window");
  if (r.is_null()) return;
  EXPECT_EQ(r["foreign"]["error"], "foreign host refused");
  EXPECT_EQ(r["bad"]["error"], "bad address");
  EXPECT_EQ(r["good"]["ok"], true) << r.dump();
  // The second copy opens its own main window on the address as written out again, which is
  // its start address.
  auto second = report("second");
  if (second.is_null()) return;
  // The address is normalized on the way: APP becomes app, /a/../second becomes /second, and the
  // query stays as it was.
  EXPECT_EQ(second["href"], "https://app.halvi.example/second?from=panel&x=1");
  EXPECT_EQ(second["panel"], "https://app.halvi.example/second?from=panel&x=1");
  // This tells a second copy's main window from one opened by halvi_open_window, which has no boot
  // language.
  EXPECT_EQ(second["has_boot_lang"], true);
  EXPECT_EQ(second["ctl"]["ok"], true) << second.dump();  // its window is "main"
}

}  // namespace
}  // namespace halvi::e2e
