// The signed-out watch against the real marker file and the fake App's main window, on the
// main thread (the focus handler) and from other threads (the watcher thread).
#include <gtest/gtest.h>

#include <future>
#include <memory>

#include "main/setup.hpp"
#include "net/sign_out.hpp"
#include "signin/watch.hpp"
#include "support/fake_app.hpp"
#include "support/signin_world.hpp"

namespace halvi::signin {
namespace {

const std::string start = "https://app.halvi.example/app/pellor?standalone=1&sv=1.0.0.9";
const std::string acting_line = "signed out elsewhere: clearing this app's cookies and showing the sign-in wall";

class SignedOutWatch : public ::testing::Test {
 protected:
  SignedOutWatch() : window(app.registry.add("main", "https://app.halvi.example/elsewhere")) {}

  // Runs the check on another thread, as the watcher does, while the main thread pumps.
  bool check_from_watcher(const std::string& address) {
    auto result = std::async(std::launch::async, [&] { return check_signed_out_elsewhere(handle, address); });
    EXPECT_TRUE(app.pump_until([&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    bool answer = result.get();
    app.pump();  // what it handed over without waiting
    return answer;
  }

  test::SigninWorld world;
  test::FakeApp app;
  test::FakeWebWindow& window;
  WindowHandle handle{app, "main"};
};

TEST_F(SignedOutWatch, ANewerStampClearsAndReturnsToTheStartAddressOnce) {
  last_signed_out_seen.exchange(100);
  world.write_marker(101);
  EXPECT_TRUE(check_signed_out_elsewhere(handle, start));
  EXPECT_EQ(window.calls, (std::vector<std::string>{"clear_browsing_data", "navigate"}));
  EXPECT_EQ(window.url, start);
  EXPECT_EQ(last_signed_out_seen.load(), 101);
  EXPECT_EQ(world.log.signin_lines(), std::vector<std::string>{acting_line});

  // A second focus gain after the same sign-out does nothing.
  window.calls.clear();
  on_window_focus(handle, start);
  EXPECT_EQ(window.calls, std::vector<std::string>{"current_url"});
  EXPECT_EQ(world.log.signin_lines().size(), 1u);
}

TEST_F(SignedOutWatch, NoNewerStampOnlyTellsWhetherTheWindowIsThere) {
  struct Case {
    const char* name;
    std::int64_t seen;
    std::optional<std::int64_t> marker;
    bool readable;
    bool want;
  };
  const std::vector<Case> cases = {
      {"same stamp", 500, 500, true, true},
      {"older stamp", 500, 20, true, true},
      {"marker deleted", 500, std::nullopt, true, true},
      {"malformed marker", 0, std::nullopt, true, true},
      {"web view gone", 500, 500, false, false},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(world.marker());
    if (c.marker) world.write_marker(*c.marker);
    if (c.name == std::string("malformed marker")) test::write_file(world.marker(), "12 13\n");
    last_signed_out_seen.exchange(c.seen);
    window.calls.clear();
    window.url_readable = c.readable;
    EXPECT_EQ(check_signed_out_elsewhere(handle, start), c.want) << c.name;
    EXPECT_EQ(window.calls, std::vector<std::string>{"current_url"}) << c.name;
    EXPECT_EQ(last_signed_out_seen.load(), c.seen) << c.name;
  }
  EXPECT_TRUE(world.log.signin_lines().empty());
}

TEST_F(SignedOutWatch, FromTheWatcherThreadRequestsGoThroughTheMainThread) {
  world.write_marker(7);
  EXPECT_TRUE(check_from_watcher(start));
  EXPECT_EQ(window.calls, (std::vector<std::string>{"clear_browsing_data", "navigate"}));
  EXPECT_EQ(window.url, start);

  // An address that does not parse: cleared, not navigated; the answer is whether it is there.
  world.write_marker(8);
  window.calls.clear();
  EXPECT_TRUE(check_from_watcher("index.html"));
  EXPECT_EQ(window.calls, (std::vector<std::string>{"clear_browsing_data", "current_url"}));

  // The window closed: nothing to read, and the watch ends.
  window.closed = true;
  EXPECT_FALSE(check_from_watcher(start));
  EXPECT_EQ(world.log.signin_lines(), (std::vector<std::string>{acting_line, acting_line}));
}

TEST_F(SignedOutWatch, AFailedNavigationEndsTheWatch) {
  world.write_marker(7);
  window.fail_next = {"navigate", "the web view refused"};
  EXPECT_FALSE(check_signed_out_elsewhere(handle, start));
}

// With a short interval: the loop keeps checking, acts on a new stamp once, and ends at the
// first check after the window has gone.
TEST_F(SignedOutWatch, TheLoopActsOnANewStampAndEndsWhenTheWindowIsGone) {
  EXPECT_EQ(watch_interval, std::chrono::milliseconds(1500));
  auto loop = std::async(std::launch::async,
                         [this] { watch_signed_out_loop(handle, start, std::chrono::milliseconds(5)); });
  auto ended = [&] { return loop.wait_for(std::chrono::seconds(0)) == std::future_status::ready; };

  // Checking while nothing changes: each check reads the window's address.
  ASSERT_TRUE(app.pump_until([&] { return window.calls.size() >= 3; }));
  EXPECT_FALSE(ended());
  world.write_marker(55);
  ASSERT_TRUE(app.pump_until([&] { return window.url == start; }));
  EXPECT_FALSE(ended());

  window.closed = true;
  EXPECT_TRUE(app.pump_until(ended, std::chrono::seconds(5)));
  EXPECT_EQ(world.log.signin_lines(), std::vector<std::string>{acting_line});
}

TEST_F(SignedOutWatch, TheLoopEndsWhenTheMainThreadIsGone) {
  app.loop_gone = true;
  auto loop = std::async(std::launch::async,
                         [this] { watch_signed_out_loop(handle, start, std::chrono::milliseconds(5)); });
  EXPECT_EQ(loop.wait_for(std::chrono::seconds(5)), std::future_status::ready);
}

// The setup step's watch: a focus handler and a watcher thread only while switched on.
TEST(SetupStepWatch, WatchesOnlyWhenTheSharedSignInIsOn) {
  test::SigninWorld world;
  {
    test::FakeApp app;
    auto& window = app.registry.add("main", start);
    world.switch_off();
    ASSERT_TRUE(shell::attach_signed_out_watch(app, window, start));
    EXPECT_FALSE(window.focus_handler);
  }
  test::ScopedEnv on("HALVI_SHARED_SIGNIN", std::nullopt);
  auto app = std::make_unique<test::FakeApp>();
  auto& window = app->registry.add("main", "https://app.halvi.example/elsewhere");
  ASSERT_TRUE(shell::attach_signed_out_watch(*app, window, start));
  ASSERT_TRUE(window.focus_handler);

  world.write_marker(10);
  window.focus_handler();  // on the main thread: carried out at once
  EXPECT_EQ(window.calls, (std::vector<std::string>{"clear_browsing_data", "navigate"}));

  world.write_marker(11);  // the watcher thread finds this one
  EXPECT_TRUE(app->pump_until([&] { return std::ranges::count(window.calls, "navigate") >= 2; }, std::chrono::seconds(5)));

  // The watcher's next request (the address, within its interval) finds the window gone and
  // ends the detached thread; waiting for it keeps the thread out of the next test's sign-in
  // folder and stamps. Should it not come, the thread still holds the App: leave it alive.
  window.closed = true;
  const int jobs = app->jobs_run();
  const bool ended = app->pump_until([&] { return app->jobs_run() > jobs; }, std::chrono::seconds(5));
  EXPECT_TRUE(ended);
  if (!ended) (void)app.release();
}

}  // namespace
}  // namespace halvi::signin
