// The sign-in page commands on real files, the in-memory credential store, a loopback platform
// and the fake App's main window.
#include <gtest/gtest.h>

#include "net/signin_dir.hpp"
#include "signin/blocking.hpp"
#include "signin/commands.hpp"
#include "signin/watch.hpp"
#include "support/fake_app.hpp"
#include "support/signin_world.hpp"

namespace halvi::signin {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using test::CannedReply;
using Op = platform::MemoryCredentialStore::Op;

const std::string panel = "https://app.halvi.example/app/pellor?standalone=1&sv=1.0.0.9";
const std::string own_url = "https://app.halvi.example:8443/app/pellor?x=1";
const std::string old_token = "old-refresh-token-0123";
const std::string new_token = "new-refresh-token-4567";
const std::string good_ticket = "ticket+/0123456789ab";

using Body = void (*)(framework::Invocation&, const context::ShellContext&);

class SigninCommands : public ::testing::Test {
 protected:
  SigninCommands() { app.registry.add("main", own_url); }

  context::ShellContext shell() const { return {panel, world.settings()}; }

  // Calls a body as the dispatcher would, from `caller`, and waits for its answer while the
  // fake main thread runs what the command hands to it.
  std::pair<bool, Json> call(Body body, std::string command, Json payload,
                             framework::CallerWindow caller = {"main", own_url, true}) {
    auto answer = std::make_shared<test::CallAnswer>();
    auto inv = test::make_call(std::move(command), std::move(payload), std::move(caller), &app, answer);
    body(inv, shell());
    EXPECT_TRUE(app.pump_until([&] { return answer->settled(); }, std::chrono::seconds(30)));
    app.pump();
    return answer->settled() ? answer->get() : std::pair{false, Json("no answer")};
  }

  void ticket_replies(CannedReply ticket, CannedReply session) {
    world.platform.reply("/api/sso/ticket", std::move(ticket));
    world.platform.reply("/api/sso/client-session", std::move(session));
  }
  std::vector<std::string> paths() const {
    std::vector<std::string> out;
    for (const auto& r : world.platform.requests()) out.push_back(r.path);
    return out;
  }

  test::SigninWorld world;
  test::FakeApp app;
};

std::string session_body(const std::string& user, const std::string& refresh) {
  return Json{{"user", {{"id", user}}}, {"token", "access-x"}, {"refreshToken", refresh}}.dump();
}
const CannedReply ticket_ok{200, Json{{"ticket", good_ticket}}.dump()};

TEST_F(SigninCommands, StateReportsAValidStoredRecordOnly) {
  struct Case {
    const char* name;
    std::function<void(test::SigninWorld&)> arrange;
    bool want;
  };
  const std::vector<Case> cases = {
      {"valid record", [](auto& w) { w.put_record("user-1", old_token); }, true},
      {"nothing stored", [](auto&) {}, false},
      {"not a record", [](auto& w) { w.put_secret(R"({"v":2,"user_id":"u","refresh_token":"0123456789abcdef"})"); },
       false},
      {"store fails", [](auto& w) { w.store->set_failure(Op::read, "locked"); }, false},
      {"switched off, record stored",
       [](auto& w) {
         w.put_record("user-1", old_token);
         w.switch_off();
       },
       false},
  };
  for (const auto& c : cases) {
    test::SigninWorld here;
    c.arrange(here);
    auto answer = std::make_shared<test::CallAnswer>();
    auto inv = test::make_call("halvi_signin_state", Json::object(), {"main", own_url, true}, &app, answer);
    halvi_signin_state(inv, {panel, here.settings()});
    ASSERT_TRUE(answer->settled()) << c.name << ": answered at once";
    EXPECT_EQ(answer->get(), (std::pair{true, Json::parse(c.want ? R"({"signed_in":true})" : R"({"signed_in":false})")}))
        << c.name;
    EXPECT_FALSE(fs::exists(here.lock_file())) << c.name;
  }
}

TEST_F(SigninCommands, GuardedCommandsAnswerNoToAnyOtherPage) {
  world.put_record("user-1", old_token);
  const std::vector<framework::CallerWindow> callers = {
      {"private-x", own_url, true},
      {"main", "http://app.halvi.example/app/pellor", true},
      {"main", "https://evil.example/app/pellor", true},
      {"main", "", false},
  };
  struct Command {
    Body body;
    const char* name;
    Json payload;
  };
  const std::vector<Command> commands = {
      {halvi_signin_state, "halvi_signin_state", Json::object()},
      {halvi_signin_mint, "halvi_signin_mint", {{"access", "access-1"}}},
      {halvi_signin_share, "halvi_signin_share", {{"ticket", good_ticket}}},
      {halvi_signin_forget_here, "halvi_signin_forget_here", Json::object()},
  };
  for (const auto& caller : callers)
    for (const auto& command : commands)
      EXPECT_EQ(call(command.body, command.name, command.payload, caller), (std::pair{false, Json("no")}))
          << command.name << " from " << caller.label << " " << caller.url;
  EXPECT_TRUE(world.platform.requests().empty());
  EXPECT_TRUE(world.record().has_value());
  EXPECT_FALSE(fs::exists(world.dir()));
  EXPECT_TRUE(app.registry.fake("main")->calls.empty());
  EXPECT_TRUE(world.log.signin_lines().empty());

  // Signing out everywhere is open to every page the permission tables let call it.
  EXPECT_EQ(call(halvi_signin_forget, "halvi_signin_forget", Json(nullptr), {"private-x", "http://other.example/", true}),
            (std::pair{true, Json(true)}));
  EXPECT_FALSE(world.secret().has_value());
  EXPECT_GT(read_signed_out_at(world.dir()), 0);
}

TEST_F(SigninCommands, UnreadableArgumentsStopBeforeAnyWork) {
  const std::vector<std::tuple<Body, const char*, Json>> cases = {
      {halvi_signin_mint, "halvi_signin_mint", Json::object()},
      {halvi_signin_mint, "halvi_signin_mint", {{"access", 7}}},
      {halvi_signin_share, "halvi_signin_share", {{"ticket", nullptr}}},
  };
  for (const auto& [body, name, payload] : cases) {
    auto [ok, answer] = call(body, name, payload, {"private-x", own_url, true});
    EXPECT_FALSE(ok) << payload.dump();
    EXPECT_TRUE(answer.get<std::string>().starts_with("invalid args `")) << answer;
  }
  EXPECT_TRUE(world.platform.requests().empty());
  EXPECT_FALSE(fs::exists(world.dir()));
}

TEST_F(SigninCommands, MintTurnsAnAccessTokenIntoTheSharedRecord) {
  world.platform.reply("/api/sso/ticket", ticket_ok);
  world.platform.reply("/api/sso/client-session", CannedReply{200, session_body("user-7", new_token)});
  const auto before = now_unix_ms();
  EXPECT_EQ(call(halvi_signin_mint, "halvi_signin_mint", {{"access", "access-1"}}), (std::pair{true, Json(true)}));

  auto record = world.record();
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(record->v, 1);
  EXPECT_EQ(record->user_id, "user-7");
  EXPECT_EQ(record->refresh_token, new_token);
  EXPECT_GE(record->updated_at, before);
  EXPECT_LE(record->updated_at, now_unix_ms());

  auto requests = world.platform.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].path, "/api/sso/ticket");
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer access-1");
  EXPECT_EQ(requests[0].body, R"({"panel":"sivra-desktop"})");
  EXPECT_EQ(requests[1].path, "/api/sso/client-session");
  EXPECT_FALSE(requests[1].header("Authorization").has_value());
  EXPECT_EQ(requests[1].body, R"({"ticket":")" + good_ticket + "\"}");
  EXPECT_FALSE(fs::exists(world.lock_file()));
  EXPECT_EQ(world.log.signin_lines(), std::vector<std::string>{"mint: shared record written"});
}

TEST_F(SigninCommands, MintAndShareFailuresLeaveTheStoredRecordAlone) {
  struct Case {
    const char* name;
    Body body;
    Json payload;
    CannedReply ticket, session;
    std::string want;
    std::vector<std::string> want_paths;
    bool lock_dir_made = true;
  };
  const CannedReply session_ok{200, session_body("user-7", new_token)};
  const std::vector<std::string> both = {"/api/sso/ticket", "/api/sso/client-session"};
  const std::vector<Case> cases = {
      {"blank access", halvi_signin_mint, {{"access", " \t\u00a0"}}, ticket_ok, session_ok, "bad-token", {}, false},
      {"ticket refused", halvi_signin_mint, {{"access", "a"}}, {403, "{}"}, session_ok, "refused", {"/api/sso/ticket"}},
      {"ticket server error", halvi_signin_mint, {{"access", "a"}}, {500, "{}"}, session_ok, "unavailable",
       {"/api/sso/ticket"}},
      {"ticket too short", halvi_signin_mint, {{"access", "a"}}, {200, R"({"ticket":"0123456789abcde"})"}, session_ok,
       "bad-reply", {"/api/sso/ticket"}},
      {"access ends in a line feed", halvi_signin_mint, {{"access", "access-1\n"}}, ticket_ok, session_ok, "unavailable", {}},
      {"exchange refused", halvi_signin_mint, {{"access", "a"}}, ticket_ok, {401, "{}"}, "refused", both},
      {"refresh token of 15 bytes", halvi_signin_mint, {{"access", "a"}}, ticket_ok,
       {200, session_body("user-7", "0123456789abcde")}, "no-vault", both},
      {"user id with a full stop", halvi_signin_mint, {{"access", "a"}}, ticket_ok,
       {200, session_body("user.7", new_token)}, "no-vault", both},
      {"blank ticket", halvi_signin_share, {{"ticket", "   "}}, ticket_ok, session_ok, "bad-ticket", {}, false},
      {"shared ticket refused", halvi_signin_share, {{"ticket", good_ticket}}, ticket_ok, {403, "{}"}, "refused",
       {"/api/sso/client-session"}},
      {"session not JSON", halvi_signin_share, {{"ticket", good_ticket}}, ticket_ok, {200, "<html>"}, "bad-reply",
       {"/api/sso/client-session"}},
  };
  for (const auto& c : cases) {
    test::SigninWorld here;
    here.put_record("user-1", old_token);
    const auto stored = here.secret();
    here.platform.reply("/api/sso/ticket", c.ticket);
    here.platform.reply("/api/sso/client-session", c.session);
    auto answer = std::make_shared<test::CallAnswer>();
    auto inv = test::make_call("cmd", c.payload, {"main", own_url, true}, &app, answer);
    c.body(inv, {panel, here.settings()});
    ASSERT_TRUE(app.pump_until([&] { return answer->settled(); }, std::chrono::seconds(30))) << c.name;
    EXPECT_EQ(answer->get(), (std::pair{false, Json(c.want)})) << c.name;
    EXPECT_EQ(here.secret(), stored) << c.name;
    std::vector<std::string> got;
    for (const auto& r : here.platform.requests()) got.push_back(r.path);
    EXPECT_EQ(got, c.want_paths) << c.name;
    EXPECT_EQ(fs::exists(here.dir()), c.lock_dir_made) << c.name;
    EXPECT_FALSE(fs::exists(here.lock_file())) << c.name;
    const std::string task = c.body == halvi_signin_mint ? "mint: " : "adopt: ";
    EXPECT_EQ(here.log.signin_lines(), std::vector<std::string>{task + c.want}) << c.name;
  }
}

TEST_F(SigninCommands, ShareStoresTheTicketsSession) {
  world.platform.reply("/api/sso/client-session", CannedReply{200, session_body("user-9", new_token)});
  EXPECT_EQ(call(halvi_signin_share, "halvi_signin_share", {{"ticket", good_ticket}}), (std::pair{true, Json(true)}));
  ASSERT_TRUE(world.record().has_value());
  EXPECT_EQ(world.record()->user_id, "user-9");
  EXPECT_EQ(paths(), std::vector<std::string>{"/api/sso/client-session"});
  EXPECT_EQ(world.log.signin_lines(), std::vector<std::string>{"adopt: shared record written"});
}

TEST_F(SigninCommands, AFailingStoreIsNoVault) {
  world.platform.reply("/api/sso/client-session", CannedReply{200, session_body("user-9", new_token)});
  world.store->set_failure(Op::write, "the keyring is locked");
  EXPECT_EQ(call(halvi_signin_share, "halvi_signin_share", {{"ticket", good_ticket}}), (std::pair{false, Json("no-vault")}));
  world.store->set_failure(Op::write, std::nullopt);
  world.store->set_failure(Op::read, "the keyring is locked");
  EXPECT_EQ(call(halvi_signin_forget, "halvi_signin_forget", nullptr), (std::pair{false, Json("no-vault")}));
  EXPECT_FALSE(fs::exists(world.marker()));
  for (const auto& line : world.log.signin_lines()) EXPECT_EQ(line.find("keyring"), std::string::npos) << line;
}

TEST_F(SigninCommands, SwitchedOffEveryCommandAnswersFalseAndTouchesNothing) {
  world.put_record("user-1", old_token);
  world.switch_off();
  ticket_replies(ticket_ok, {200, session_body("user-7", new_token)});
  EXPECT_EQ(call(halvi_signin_mint, "halvi_signin_mint", {{"access", "a"}}), (std::pair{true, Json(false)}));
  EXPECT_EQ(call(halvi_signin_share, "halvi_signin_share", {{"ticket", good_ticket}}), (std::pair{true, Json(false)}));
  EXPECT_EQ(call(halvi_signin_forget, "halvi_signin_forget", nullptr), (std::pair{true, Json(false)}));
  EXPECT_TRUE(world.platform.requests().empty());
  EXPECT_FALSE(fs::exists(world.dir()));
  EXPECT_EQ(world.record()->refresh_token, old_token);
  EXPECT_TRUE(world.log.signin_lines().empty());
}

TEST_F(SigninCommands, ForgetSignsOutEverywhere) {
  world.platform.reply("/api/auth/logout", CannedReply{500, ""});
  EXPECT_EQ(call(halvi_signin_forget, "halvi_signin_forget", nullptr), (std::pair{true, Json(false)}));
  const auto first = read_signed_out_at(world.dir());
  EXPECT_GT(first, 0);
  EXPECT_TRUE(world.platform.requests().empty());

  world.put_record("user-1", old_token);
  EXPECT_EQ(call(halvi_signin_forget, "halvi_signin_forget", nullptr), (std::pair{true, Json(true)}));
  EXPECT_FALSE(world.secret().has_value());
  EXPECT_GT(read_signed_out_at(world.dir()), first);
  EXPECT_EQ(paths(), std::vector<std::string>{"/api/auth/logout"});
  EXPECT_EQ(world.log.signin_lines(), (std::vector<std::string>{"forget: no record", "forget: record removed"}));
}

TEST_F(SigninCommands, ForgetHereClearsAndReloadsThePanelWithoutItsWatchActingAgain) {
  world.put_record("user-1", old_token);
  auto& window = *app.registry.fake("main");
  EXPECT_EQ(call(halvi_signin_forget_here, "halvi_signin_forget_here", Json::object()), (std::pair{true, Json(true)}));
  ASSERT_TRUE(app.pump_until([&] { return window.url == panel; }));
  EXPECT_EQ(window.calls, (std::vector<std::string>{"clear_browsing_data", "navigate"}));
  EXPECT_FALSE(world.secret().has_value());
  EXPECT_EQ(last_signed_out_seen.load(), read_signed_out_at(world.dir()));
  EXPECT_EQ(world.log.signin_lines(),
            (std::vector<std::string>{"forget: record removed", "forget: this app clears its cookies now"}));

  window.calls.clear();
  EXPECT_TRUE(check_signed_out_elsewhere(WindowHandle(app, "main"), own_url));
  EXPECT_EQ(window.calls, std::vector<std::string>{"current_url"});
}

TEST_F(SigninCommands, ForgetHereSwitchedOffStillClearsAndTakesTheMarker) {
  world.switch_off();
  world.write_marker(12345);
  auto& window = *app.registry.fake("main");
  EXPECT_EQ(call(halvi_signin_forget_here, "halvi_signin_forget_here", Json::object()), (std::pair{true, Json(false)}));
  ASSERT_TRUE(app.pump_until([&] { return window.url == panel; }));
  EXPECT_EQ(window.calls, (std::vector<std::string>{"clear_browsing_data", "navigate"}));
  EXPECT_EQ(read_signed_out_at(world.dir()), 12345);
  EXPECT_EQ(last_signed_out_seen.load(), 12345);
}

TEST_F(SigninCommands, ALockHeldElsewhereIsBusyForEveryTask) {
  world.put_record("user-1", old_token);
  const auto stored = world.secret();
  world.hold_lock();
  ticket_replies(ticket_ok, {200, session_body("user-7", new_token)});
  const std::vector<std::tuple<Body, Json>> cases = {
      {halvi_signin_mint, {{"access", "a"}}},
      {halvi_signin_share, {{"ticket", good_ticket}}},
      {halvi_signin_forget, nullptr},
      {halvi_signin_forget_here, Json::object()},
  };
  // All at once: each waits its own 3 s for the lock.
  std::vector<std::shared_ptr<test::CallAnswer>> answers;
  for (const auto& [body, payload] : cases) {
    answers.push_back(std::make_shared<test::CallAnswer>());
    auto inv = test::make_call("cmd", payload, {"main", own_url, true}, &app, answers.back());
    body(inv, shell());
  }
  ASSERT_TRUE(app.pump_until([&] { return std::ranges::all_of(answers, [](auto& a) { return a->settled(); }); },
                             std::chrono::seconds(20)));
  for (auto& answer : answers) EXPECT_EQ(answer->get(), (std::pair{false, Json("busy")}));
  app.pump();
  EXPECT_TRUE(app.registry.fake("main")->calls.empty());
  EXPECT_EQ(world.secret(), stored);
  EXPECT_FALSE(fs::exists(world.marker()));
  EXPECT_TRUE(world.platform.requests().empty());
  EXPECT_TRUE(fs::exists(world.lock_file()));
}

TEST(SigninBlockingPool, AJobThatEndsWithoutAResultAnswersWorker) {
  std::promise<std::expected<bool, std::string>> got;
  on_blocking_pool<bool>([]() -> std::expected<bool, SigninError> { throw std::runtime_error("lost"); },
                         [&](std::expected<bool, std::string> r) { got.set_value(std::move(r)); });
  auto future = got.get_future();
  ASSERT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(future.get(), std::unexpected(std::string("worker")));
}

}  // namespace
}  // namespace halvi::signin
