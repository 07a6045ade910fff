// The shared sign-in at start-up and on the command line, in the real program against the fake
// platform and the session's real gnome-keyring: the ticket hand-off and its other endings, and
// the two command-line modes.
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>

#include "signin_e2e_support.hpp"

namespace halvi::e2e {
namespace {

using Json = nlohmann::json;

const std::string panel_path = "/app/pellor";
// The old and the renewed token differ, so the record read back shows whether the refresh's answer
// was saved.
const std::string old_token = "stored-refresh-token-0123";
const std::string renewed_token = "renewed-refresh-token-4567";
const std::string ticket = "ticket-0123456789abcdef";

// The kind goes unescaped into a script string and the page text, so it must be a plain word.
std::string reporting_page(const std::string& kind) {
  return "<!doctype html><html><head><script>" + FakePlatform::report_script() +
         "hvReport({kind: '" + kind + "', href: location.href});</script></head><body>" + kind + "</body></html>";
}

// A new fixture is built for each test, so the request log starts empty there, but it grows across
// the rounds of a loop within one test. Such loops therefore compare with a position or count
// taken before the start.
class SigninStart : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(platform.running()) << platform.error();
    platform.set_page(panel_path, reporting_page("panel"));
    platform.set_page("/api/sso/session", reporting_page("session"));
  }
  // Both answers must be set before the shell starts, since it makes these calls during start-up.
  void refresh_answers(const std::string& body, int status = 200) { platform.set_json("/api/auth/refresh", body, status); }
  void ticket_answers(const std::string& body, int status = 200) { platform.set_json("/api/sso/ticket", body, status); }

  FakePlatform platform;
  SharedSignin signin;
};

TEST_F(SigninStart, AStoredRecordOpensTheSessionAddressWithTheStartAddressesPath) {
  struct Case {
    std::vector<std::string> args;
    std::string next;
  };
  // next is the start address's path and query, percent-encoded as one value: /app/pellor/deep?x=1
  // becomes %2Fapp%2Fpellor%2Fdeep%3Fx%3D1. In the first row the & has to become %26, or sv would
  // be read as a parameter of the session address itself.
  const std::vector<Case> cases = {
      {{}, "%2Fapp%2Fpellor%3Fstandalone%3D1%26sv%3D1.0.0.9"},
      {{"https://app.halvi.example/app/pellor/deep?x=1"}, "%2Fapp%2Fpellor%2Fdeep%3Fx%3D1"},
  };
  for (const auto& c : cases) {
    // Written anew each round, because the round before left the renewed token in the record.
    signin.store_record("user-1", old_token);
    refresh_answers(Json{{"token", "access-new"}, {"refreshToken", renewed_token}}.dump());
    ticket_answers(Json{{"ticket", ticket}}.dump());
    ShellProcess shell;
    signin.use_in(shell);
    // Taken before the start, so indexes from here on belong to this round's shell only.
    const auto seen_before = platform.requests().size();
    ASSERT_TRUE(shell.start(c.args));

    std::optional<Request> session;
    ASSERT_TRUE(eventually([&] {
      auto requests = platform.requests();
      for (auto i = seen_before; i < requests.size(); ++i)
        if (requests[i].path == "/api/sso/session") session = requests[i];
      return session.has_value();
    })) << shell.stderr_text();
    EXPECT_EQ(session->query, "ticket=" + ticket + "&next=" + c.next);
    std::vector<std::string> paths;
    auto requests = platform.requests();
    for (auto i = seen_before; i < requests.size(); ++i) paths.push_back(requests[i].path);
    ASSERT_GE(paths.size(), 3u);
    // The first three requests must be exactly these, in this order; a panel request ahead of them
    // would mean the window opened before the hand-off was ready.
    EXPECT_EQ(std::vector<std::string>(paths.begin(), paths.begin() + 3),
              (std::vector<std::string>{"/api/auth/refresh", "/api/sso/ticket", "/api/sso/session"}));
    // Compared as text, so the body must be compact JSON with this single key.
    EXPECT_EQ(requests[seen_before].body, R"({"refreshToken":")" + old_token + "\"}");
    EXPECT_EQ(requests[seen_before + 1].header("Authorization"), "Bearer access-new");

    EXPECT_TRUE(stderr_has(shell, "[halvi-signin] start: shared session \u2192 ticket hand-off\n"));
    auto record = signin.record();
    ASSERT_TRUE(record);
    EXPECT_EQ((*record)["refresh_token"], renewed_token);
    // The refresh answer names no user, so the id has to be carried over from the old record.
    EXPECT_EQ((*record)["user_id"], "user-1");
    EXPECT_FALSE(std::filesystem::exists(signin.lock_file()));
    // The ticket and the token are credentials and must not reach the error stream.
    EXPECT_EQ(shell.stderr_text().find(ticket), std::string::npos);
    EXPECT_EQ(shell.stderr_text().find(renewed_token), std::string::npos);
    shell.stop();
  }
}

// The refresh and the ticket request go over one kept-alive connection: one TLS handshake, and
// no other connection made before the ticket is asked for.
TEST_F(SigninStart, TheHandOffsTwoCallsShareOneTlsConnection) {
  signin.store_record("user-1", old_token);
  refresh_answers(Json{{"token", "access-new"}, {"refreshToken", renewed_token}}.dump());
  // Declared before the shell because the handler below refers to them: even when an ASSERT_
  // returns early, the shell is stopped before they go.
  std::mutex mutex;
  std::optional<long> handshakes_at_ticket;
  platform.set_handler("/api/sso/ticket", [&](const Request&) {
    std::lock_guard lock(mutex);
    // Read inside the handler, so connections the web view opens afterwards for the session page
    // are not counted.
    handshakes_at_ticket = platform.tls_connections();
    return Answer{200, "application/json", Json{{"ticket", ticket}}.dump(), {}};
  });
  ShellProcess shell;
  signin.use_in(shell);
  const long handshakes_before = platform.tls_connections();
  ASSERT_TRUE(shell.start());
  // The session address carries the ticket, so once it is requested both earlier calls are over
  // and can be examined.
  ASSERT_TRUE(platform.wait_for_request("/api/sso/session")) << shell.stderr_text();
  auto refresh = platform.requests_to("/api/auth/refresh");
  auto asked = platform.requests_to("/api/sso/ticket");
  ASSERT_EQ(refresh.size(), 1u);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].connection, refresh[0].connection);
  std::lock_guard lock(mutex);
  ASSERT_TRUE(handshakes_at_ticket);
  // Exactly one new handshake since before the start: the refresh made it and the ticket request
  // reused it.
  EXPECT_EQ(*handshakes_at_ticket - handshakes_before, 1);
  shell.stop();
}

TEST_F(SigninStart, EveryOtherEndingOpensTheStartAddress) {
  enum class After { stored, renewed, gone };
  struct Case {
    std::string name;
    bool record;
    // Status and body to answer with; none leaves that address without an answer set by the row.
    std::optional<std::pair<int, std::string>> refresh, ticket;
    std::string line;
    After after;
    bool lock_held = false, off = false;
  };
  const auto refresh_ok = std::pair{200, Json{{"token", "access-new"}, {"refreshToken", renewed_token}}.dump()};
  // A refusal (401 or 403) removes the record, while a server error or an unusable reply counts as
  // offline and keeps it for a later start. In the "ticket 401" row the refresh succeeds first,
  // and the record still has to be gone at the end.
  const std::vector<Case> cases = {
      {"no record", false, refresh_ok, std::nullopt, "start: own sign-in (no-record)", After::gone},
      {"refresh 403", true, std::pair{403, "{}"}, std::nullopt, "start: own sign-in (refused)", After::gone},
      {"refresh 500", true, std::pair{500, "{}"}, std::nullopt, "start: own sign-in (offline)", After::stored},
      {"refresh not JSON", true, std::pair{200, "<html>"}, std::nullopt, "start: own sign-in (offline)",
       After::stored},
      {"refresh without refreshToken", true, std::pair{200, R"({"token":"a"})"}, std::nullopt,
       "start: own sign-in (offline)", After::stored},
      {"ticket 401", true, refresh_ok, std::pair{401, "{}"}, "start: own sign-in (refused)", After::gone},
      {"lock held", true, refresh_ok, std::nullopt, "start: own sign-in (busy)", After::stored, true},
      {"switched off", true, refresh_ok, std::nullopt, "start: off", After::stored, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    signin.forget_record();
    // Also removes the lock file a "lock held" row leaves behind, which would make the next row
    // end as busy. The record and a new lock are set up only after this.
    std::filesystem::remove_all(signin.dir());
    if (c.record) signin.store_record("user-1", old_token);
    // Without this, a row that sets no answer would still get the one from the row before.
    platform.clear("/api/auth/refresh");
    platform.clear("/api/sso/ticket");
    if (c.refresh) refresh_answers(c.refresh->second, c.refresh->first);
    if (c.ticket) ticket_answers(c.ticket->second, c.ticket->first);
    if (c.lock_held) signin.hold_lock();

    ShellProcess shell;
    signin.use_in(shell);
    if (c.off) shell.set_env("HALVI_SHARED_SIGNIN", "0");
    const auto refreshes_before = platform.requests_to("/api/auth/refresh").size();
    const auto panels_before = platform.requests_to(panel_path).size();
    ASSERT_TRUE(shell.start());
    ASSERT_TRUE(stderr_has(shell, "[halvi-signin] " + c.line + "\n")) << shell.stderr_text();
    // More than before, not exactly one more: the test needs the window to open the panel, however
    // many requests that takes.
    ASSERT_TRUE(eventually([&] { return platform.requests_to(panel_path).size() > panels_before; }, 30s))
        << "the main window opens the start address";
    EXPECT_EQ(count_of(shell.stderr_text(), "[halvi-signin] start: "), 1u);

    const bool asked = platform.requests_to("/api/auth/refresh").size() > refreshes_before;
    // True for five of the eight rows. Without a record, with the lock held or with the switch
    // off, the refresh must not be sent even though a good answer is waiting.
    EXPECT_EQ(asked, c.record && !c.lock_held && !c.off);
    auto record = signin.record();
    switch (c.after) {
      case After::gone: EXPECT_FALSE(record); break;
      case After::stored: EXPECT_TRUE(record && (*record)["refresh_token"] == old_token); break;
      case After::renewed: EXPECT_TRUE(record && (*record)["refresh_token"] == renewed_token); break;
    }
    if (!c.lock_held) EXPECT_FALSE(std::filesystem::exists(signin.lock_file()));
    shell.stop();
  }
}

// Each row runs the program once to its end. An empty err means no "shared sign-in" line may
// appear on the error stream.
TEST_F(SigninStart, TheCommandLineModesPrintOneLine) {
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::function<void(SharedSignin&)> arrange;
    std::string out, err;
    int code;
    bool record_after;
  };
  auto record = [](SharedSignin& s) { s.store_record("user-1", old_token); };
  // With both switches the state is printed and the record stays, so the state switch wins.
  // Reading a bad record reports signed out but leaves it stored, and a held lock ends the
  // sign-out with code 2 and the record untouched.
  const std::vector<Case> cases = {
      {"both switches", {"--halvi-signout", "--halvi-signin-state"}, record, "shared sign-in: signed in\n", "", 0, true},
      {"state, bad record", {"--halvi-signin-state"},
       [](SharedSignin& s) { s.store_secret(R"({"v":1,"user_id":"a.b","refresh_token":"0123456789abcdef"})"); },
       "shared sign-in: signed out\n", "", 0, true},
      {"sign-out", {"--halvi-signout"}, record, "shared sign-in: signed out (record removed)\n", "", 0, false},
      {"sign-out, nothing stored", {"--halvi-signout"}, [](SharedSignin&) {},
       "shared sign-in: signed out (no record)\n", "", 0, false},
      {"sign-out, lock held", {"--halvi-signout"},
       [&](SharedSignin& s) {
         record(s);
         s.hold_lock();
       },
       "", "shared sign-in: sign-out failed (busy)\n", 2, true},
  };
  platform.set_json("/api/auth/logout", "{}");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    signin.forget_record();
    std::filesystem::remove_all(signin.dir());
    c.arrange(signin);
    ShellProcess mode;
    signin.use_in(mode);
    ASSERT_TRUE(mode.start(c.args));
    EXPECT_EQ(mode.wait_exit(30s), c.code);
    // Standard output must match in full, while the error stream is only searched, so other
    // messages there do not fail the row.
    EXPECT_EQ(mode.stdout_text(), c.out);
    if (c.err.empty())
      EXPECT_EQ(mode.stderr_text().find("shared sign-in"), std::string::npos) << mode.stderr_text();
    else
      EXPECT_NE(mode.stderr_text().find(c.err), std::string::npos) << mode.stderr_text();
    EXPECT_EQ(signin.record().has_value(), c.record_after);
  }
  // One call over all five rows: two only read the state, one finds no record and one stops at the
  // held lock, which leaves the plain sign-out.
  EXPECT_EQ(platform.requests_to("/api/auth/logout").size(), 1u);
  EXPECT_TRUE(platform.requests_to(panel_path).empty()) << "no window opens";
}

}  // namespace
}  // namespace halvi::e2e
