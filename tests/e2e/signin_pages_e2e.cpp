// The sign-in commands from the panel's pages and the sign-out watch, in the real program
// against the fake platform and the session's real gnome-keyring: mint, share, state, forget
// from the page; a sign-out in a third process seen by two running shells; forget_here.
#include <gtest/gtest.h>

#include "signin_e2e_support.hpp"

namespace halvi::e2e {
namespace {

using Json = nlohmann::json;

// Compared whole with the location.href a page reports, so it must match the address the shell
// opens down to its query.
const std::string panel_address(build::panel_address);
const std::string panel_path = "/app/pellor";
const std::string good_ticket = "ticket-ok-0123456789";
// The two tokens differ, as do the user ids served with them, so a stored record shows which
// command wrote it: mint gives user-7 with this one, share gives user-9 with the next.
const std::string minted_token = "minted-refresh-token-0123";
const std::string shared_token = "shared-refresh-token-4567";
const std::string signed_out_line =
    "[halvi-signin] signed out elsewhere: clearing this app's cookies and showing the sign-in wall\n";

// A page that runs `body` (an async function body) once loaded; call(cmd, args) answers
// {ok, value} or {ok: false, error}.
std::string page(const std::string& body) {
  // The report script comes first because the body calls hvReport. The body is pasted inside an
  // async load listener, which is what lets it use await.
  return "<!doctype html><html><head><meta charset='utf-8'><script>" + FakePlatform::report_script() + R"(
async function call(cmd, args) {
  try { return {ok: true, value: await window.__HALVI_SHELL__.core.invoke(cmd, args || {})}; }
  catch (e) { return {ok: false, error: String(e)}; }
}
addEventListener('load', async () => {
)" + body + "\n});</script></head><body>test page</body></html>";
}

// Each inner pair starts with a string, so nlohmann::json builds an object and not an array. The
// tests compare it whole with the page's answer, so an extra key there fails too.
Json ok(Json value) { return {{"ok", true}, {"value", std::move(value)}}; }
Json failed(const std::string& error) { return {{"ok", false}, {"error", error}}; }

// The platform's single-sign-on calls, answering by the access token or the ticket sent.
void serve_sso(FakePlatform& platform) {
  // The page's access argument picks the ending through the bearer header. Anything not listed,
  // such as 'ok', gets the good ticket. 'short' answers a 15-character ticket, expected to end as
  // bad-reply; 'short-refresh' answers a usable ticket whose failure comes only at the next call.
  platform.set_handler("/api/sso/ticket", [](const Request& r) {
    const std::string auth = r.header("Authorization");
    Answer a{.content_type = "application/json"};
    if (auth == "Bearer refuse") a.status = 403;
    else if (auth == "Bearer down") a.status = 500;
    else if (auth == "Bearer short") a.body = R"({"ticket":"0123456789abcde"})";
    else if (auth == "Bearer short-refresh") a.body = R"({"ticket":"ticket-short-refresh"})";
    else a.body = Json{{"ticket", good_ticket}}.dump();
    return a;
  });
  // Second step, reached with the ticket from the call above (mint) or straight from the page
  // (share). The short-refresh ticket yields a 15-character refresh token, and an unknown ticket
  // falls through to 401, which the page sees as "refused".
  platform.set_handler("/api/sso/client-session", [](const Request& r) {
    const std::string ticket = Json::parse(r.body, nullptr, false).value("ticket", "");
    Answer a{.content_type = "application/json"};
    if (ticket == "ticket-short-refresh")
      a.body = Json{{"user", {{"id", "user-x"}}}, {"token", "t"}, {"refreshToken", "0123456789abcde"}}.dump();
    else if (ticket == good_ticket)
      a.body = Json{{"user", {{"id", "user-7"}}}, {"token", "t"}, {"refreshToken", minted_token}}.dump();
    else if (ticket == "ticket-shared-0123456789")
      a.body = Json{{"user", {{"id", "user-9"}}}, {"token", "t"}, {"refreshToken", shared_token}}.dump();
    else
      a.status = 401;
    return a;
  });
  platform.set_json("/api/auth/logout", "{}");
}

// The shells are locals of each test, so they are stopped before these members go; only then does
// SharedSignin remove the record and the folder the shells use.
class SigninPages : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(platform.running()) << platform.error();
    serve_sso(platform);
  }
  // Runs body on the panel page and returns its report of the given kind, or a null Json at the
  // time-out. The page and the sign-in folder are set before start, since the shell reads both as
  // it comes up.
  Json run_on_panel(ShellProcess& shell, const std::string& body, const std::string& kind,
                    const std::vector<std::string>& args = {}) {
    platform.set_page(panel_path, page(body));
    signin.use_in(shell);
    // EXPECT_ and not ASSERT_, because a fatal assertion returns without a value and this function
    // has to return one.
    EXPECT_TRUE(shell.start(args));
    auto report = platform.wait_for_report(kind_is(kind), 40s);
    EXPECT_TRUE(report) << shell.stderr_text();
    return report ? *report : Json();
  }

  FakePlatform platform;
  SharedSignin signin;
};

// The page awaits each call before the next, so state_after sees the finished mint, and the
// failing mints run while a good record is already stored.
TEST_F(SigninPages, MintStateAndTheirFailures) {
  ShellProcess shell;
  auto report = run_on_panel(shell, R"(
const r = {};
r.state_before = await call('halvi_signin_state');
r.mint = await call('halvi_signin_mint', {access: 'ok'});
r.state_after = await call('halvi_signin_state');
r.blank = await call('halvi_signin_mint', {access: '   '});
r.refused = await call('halvi_signin_mint', {access: 'refuse'});
r.down = await call('halvi_signin_mint', {access: 'down'});
r.short_ticket = await call('halvi_signin_mint', {access: 'short'});
r.short_refresh = await call('halvi_signin_mint', {access: 'short-refresh'});
r.no_access = await call('halvi_signin_mint', {});
hvReport({kind: 'done', r: r});
)", "done");
  const Json& r = report["r"];
  EXPECT_EQ(r["state_before"], ok({{"signed_in", false}}));
  EXPECT_EQ(r["mint"], ok(true));
  EXPECT_EQ(r["state_after"], ok({{"signed_in", true}}));
  EXPECT_EQ(r["blank"], failed("bad-token"));
  EXPECT_EQ(r["refused"], failed("refused"));
  EXPECT_EQ(r["down"], failed("unavailable"));
  EXPECT_EQ(r["short_ticket"], failed("bad-reply"));
  EXPECT_EQ(r["short_refresh"], failed("no-vault"));
  // Only the failure is checked here, not its text, as the argument is missing altogether.
  EXPECT_FALSE(r["no_access"]["ok"].get<bool>());

  auto record = signin.record();
  ASSERT_TRUE(record);
  EXPECT_EQ((*record)["v"], 1);
  EXPECT_EQ((*record)["user_id"], "user-7");
  EXPECT_EQ((*record)["refresh_token"], minted_token);  // the failed mints left it alone
  EXPECT_FALSE(std::filesystem::exists(signin.lock_file()));
  // Seven mint calls, five requests: ok, refuse, down, short and short-refresh. The blank and the
  // missing access end before the network.
  EXPECT_EQ(platform.requests_to("/api/sso/ticket").size(), 5u) << "the blank access sent nothing";
  const std::string log = shell.stderr_text();
  EXPECT_EQ(count_of(log, "[halvi-signin] mint: shared record written\n"), 1u);
  // Only the blank access logs this line; the call without the argument must not add a second.
  EXPECT_EQ(count_of(log, "[halvi-signin] mint: bad-token\n"), 1u);
  EXPECT_EQ(log.find(minted_token), std::string::npos);
}

TEST_F(SigninPages, ShareReplacesARecordThatIsNotValid) {
  // Well-formed JSON with all three fields, yet expected to count as signed out. It is stored
  // before the shell starts, so the first state call already meets it.
  signin.store_secret(R"({"v":1,"user_id":"a.b","refresh_token":"0123456789abcdef"})");
  ShellProcess shell;
  auto report = run_on_panel(shell, R"(
const r = {};
r.state_bad_record = await call('halvi_signin_state');
r.blank = await call('halvi_signin_share', {ticket: ' '});
r.refused = await call('halvi_signin_share', {ticket: 'ticket-unknown-0123456789'});
r.share = await call('halvi_signin_share', {ticket: 'ticket-shared-0123456789'});
r.state_shared = await call('halvi_signin_state');
hvReport({kind: 'done', r: r});
)", "done");
  const Json& r = report["r"];
  EXPECT_EQ(r["state_bad_record"], ok({{"signed_in", false}}));
  EXPECT_EQ(r["blank"], failed("bad-ticket"));
  EXPECT_EQ(r["refused"], failed("refused"));
  EXPECT_EQ(r["share"], ok(true));
  EXPECT_EQ(r["state_shared"], ok({{"signed_in", true}}));
  auto record = signin.record();
  ASSERT_TRUE(record);
  EXPECT_EQ((*record)["user_id"], "user-9");
  EXPECT_EQ((*record)["refresh_token"], shared_token);
  // Share brings its own ticket, so it goes straight to the client-session call.
  EXPECT_TRUE(platform.requests_to("/api/sso/ticket").empty());
}

TEST_F(SigninPages, GuardedCommandsRefuseAnyWindowButMainAndForgetDoesNot) {
  signin.store_record("user-1", "stored-refresh-token-0123");
  // Served before the main page runs, because that page opens this address in a second window. The
  // forget call stands last: it is the one expected to work, and it removes the record.
  platform.set_page("/app/private", page(R"(
const r = {};
r.state = await call('halvi_signin_state');
r.mint = await call('halvi_signin_mint', {access: 'ok'});
r.share = await call('halvi_signin_share', {ticket: 'ticket-shared-0123456789'});
r.forget_here = await call('halvi_signin_forget_here');
r.forget = await call('halvi_signin_forget');
hvReport({kind: 'private', r: r});
)"));
  ShellProcess shell;
  // The returned report is not needed; the outcome is judged by what the second window reports.
  run_on_panel(shell, R"(
hvReport({kind: 'main', open: await call('halvi_open_window', {url: 'https://app.halvi.example/app/private', label: 'private-x'})});
)", "main");
  auto report = platform.wait_for_report(kind_is("private"), 40s);
  ASSERT_TRUE(report) << shell.stderr_text();
  const Json& r = (*report)["r"];
  for (const char* name : {"state", "mint", "share", "forget_here"}) EXPECT_EQ(r[name], failed("no")) << name;
  EXPECT_EQ(r["forget"], ok(true));
  EXPECT_FALSE(signin.record());
  // The refusal has to come before any network call, so neither sign-on address may have been
  // asked.
  EXPECT_TRUE(platform.requests_to("/api/sso/ticket").empty());
  EXPECT_TRUE(platform.requests_to("/api/sso/client-session").empty());
}

// A page that reports each load with its address and the cookie it found, then sets one.
const std::string cookie_page_body = R"(
hvReport({kind: 'load', href: location.href, cookie: document.cookie});
if (!document.cookie) document.cookie = 'hv_e2e=1; path=/; max-age=3600; Secure';
)";

// Loads of exactly this address, in the order the platform lists its reports, so [1] is the second
// load. The defaults in value() let reports without these keys pass by.
std::vector<Json> loads_of(const FakePlatform& platform, const std::string& href) {
  std::vector<Json> out;
  for (const auto& r : platform.reports())
    if (r.value("kind", "") == "load" && r.value("href", "") == href) out.push_back(r);
  return out;
}

// Both addresses share one path and so one served page; the who query tells the two shells'
// reports apart.
TEST_F(SigninPages, ASignOutElsewhereReachesEveryRunningShell) {
  const std::string a = "https://app.halvi.example/app/pellor?who=a";
  const std::string b = "https://app.halvi.example/app/pellor?who=b";
  platform.set_page(panel_path, page(cookie_page_body));
  ShellProcess shell_a, shell_b;
  // Pointers, because a ShellProcess cannot be copied. The shells share the sign-in folder but
  // keep their own HOME, so each has its own cookie to lose.
  for (auto [shell, address] : {std::pair{&shell_a, a}, std::pair{&shell_b, b}}) {
    signin.use_in(*shell);
    ASSERT_TRUE(shell->start({address}));
  }
  // Both first loads must be in before the sign-out, so that a count of 2 later can only come from
  // the reload it causes.
  ASSERT_TRUE(eventually([&] { return loads_of(platform, a).size() == 1 && loads_of(platform, b).size() == 1; }, 40s))
      << shell_a.stderr_text() << shell_b.stderr_text();

  // Stored only now that both shells are up; a record present at their start would send them into
  // the ticket hand-off.
  signin.store_record("user-1", "stored-refresh-token-0123");
  ShellProcess sign_out;
  signin.use_in(sign_out);
  ASSERT_TRUE(sign_out.start({"--halvi-signout"}));
  // A time-out gives an empty optional, which is not equal to 0, so it fails here as well.
  ASSERT_EQ(sign_out.wait_exit(30s), 0) << sign_out.stderr_text();
  const auto signed_out_at = std::chrono::steady_clock::now();
  EXPECT_EQ(sign_out.stdout_text(), "shared sign-in: signed out (record removed)\n");

  for (auto* shell : {&shell_a, &shell_b}) EXPECT_TRUE(stderr_has(*shell, signed_out_line, 10s)) << shell->stderr_text();
  // One bound over both waits, counted from the sign-out's exit. The 10 s above only leaves room
  // for a clear failure message.
  EXPECT_LT(std::chrono::steady_clock::now() - signed_out_at, 2500ms);
  ASSERT_TRUE(eventually([&] { return loads_of(platform, a).size() == 2 && loads_of(platform, b).size() == 2; }, 20s));
  // The first load set a cookie that lasts an hour, so an empty one on the second load means it
  // was removed, not expired.
  EXPECT_EQ(loads_of(platform, a)[1]["cookie"], "") << "browsing data cleared";
  EXPECT_EQ(loads_of(platform, b)[1]["cookie"], "");
  EXPECT_FALSE(signin.record());
}

TEST_F(SigninPages, ForgetHereClearsItsOwnWindowWithoutItsWatchActingAgain) {
  const std::string start = "https://app.halvi.example/app/pellor?who=here";
  signin.store_record("user-1", "stored-refresh-token-0123");
  ShellProcess shell;
  // Only the start address carries ?who=here. The page opened after the clearing has no such
  // query, so it reports its load without calling forget_here again.
  platform.set_page(panel_path, page(cookie_page_body + R"(
if (location.search === '?who=here') {
  hvReport({kind: 'forget_here', answer: await call('halvi_signin_forget_here')});
}
)"));
  signin.use_in(shell);
  ASSERT_TRUE(shell.start({start}));
  ASSERT_TRUE(eventually([&] { return loads_of(platform, panel_address).size() == 1; }, 40s)) << shell.stderr_text();
  EXPECT_EQ(loads_of(platform, panel_address)[0]["cookie"], "") << "browsing data cleared";
  EXPECT_FALSE(signin.record());
  const std::string log = shell.stderr_text();
  // Searched as one string, so the two lines must stand next to each other and in this order.
  EXPECT_NE(log.find("[halvi-signin] forget: record removed\n[halvi-signin] forget: this app clears its cookies now\n"),
            std::string::npos)
      << log;

  // Its watch still runs, and acts only on the next sign-out, not on its own.
  ShellProcess sign_out;
  // The record is already gone, so the watch has to notice a sign-out that finds nothing to
  // remove.
  signin.use_in(sign_out);
  ASSERT_TRUE(sign_out.start({"--halvi-signout"}));
  ASSERT_EQ(sign_out.wait_exit(30s), 0);
  ASSERT_TRUE(stderr_has(shell, signed_out_line, 10s));
  // Counted over the shell's whole run: one line for this sign-out and none for its own
  // forget_here.
  EXPECT_EQ(count_of(shell.stderr_text(), signed_out_line), 1u);
}

}  // namespace
}  // namespace halvi::e2e
