// The start-up sign-in hand-off on real files, the in-memory credential store and a loopback
// platform: which address the main window opens, what is stored afterwards, the one log line.
#include <gtest/gtest.h>

#include "net/sign_out.hpp"
#include "signin/startup.hpp"
#include "support/signin_support.hpp"
#include "support/signin_world.hpp"
#include "url/session_url.hpp"

namespace halvi::signin {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using test::CannedReply;

// Path, query and fragment must all survive into the next parameter, while scheme, host and port
// must not. The port also differs from the loopback platform's origin, so mixing up the two would
// show.
const std::string start = "https://app.halvi.example:8443/app/pellor/from-cli?tab=2#top";
const std::string old_token = "old-refresh-token-0123";
const std::string new_token = "new-refresh-token-4567";
// The plus and the slash make the encoding visible: they have to arrive as %2B and %2F.
const std::string ticket = "ticket+/0123456789ab";

// The user member is there to show that members the hand-off does not need are skipped.
std::string refresh_reply(const std::string& refresh) {
  return Json{{"token", "new-access"}, {"refreshToken", refresh}, {"user", "ignored"}}.dump();
}

// The complete path: the stored refresh token buys an access token and a new refresh token, the
// new refresh token replaces the old one in the store, the access token buys a ticket, and the
// ticket goes into the session address that the window opens. The order matters because the later
// request depends on the reply to the earlier one.
TEST(SigninStartup, ARecordStoredFirstIsHandedOverAsATicket) {
  test::SigninWorld world;
  world.put_record("user-1", old_token);
  world.write_marker(4242);
  world.platform.reply("/api/auth/refresh", CannedReply{200, refresh_reply(new_token)});
  world.platform.reply("/api/sso/ticket", CannedReply{200, Json{{"ticket", ticket}}.dump()});

  const auto address = startup_signin_handoff(world.settings(), start);
  EXPECT_EQ(address, world.platform.origin() + "/api/sso/session?ticket=ticket%2B%2F0123456789ab&next=" +
                         percent_encode("/app/pellor/from-cli?tab=2#top"));

  auto requests = world.platform.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].path, "/api/auth/refresh");
  EXPECT_EQ(requests[0].body, R"({"refreshToken":")" + old_token + "\"}");
  EXPECT_FALSE(requests[0].header("Authorization").has_value());
  EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
  EXPECT_EQ(requests[1].path, "/api/sso/ticket");
  EXPECT_EQ(requests[1].header("Authorization"), "Bearer new-access");
  EXPECT_EQ(requests[1].connection, requests[0].connection) << "both calls on one kept-alive connection";

  ASSERT_TRUE(world.record().has_value());
  // The refresh reply supplies no user id, so it has to be carried over from the old record.
  EXPECT_EQ(world.record()->user_id, "user-1");
  EXPECT_EQ(world.record()->refresh_token, new_token);
  EXPECT_FALSE(fs::exists(world.lock_file()));
  // The marker's value is remembered in a variable that outlives the call, here the 4242 written
  // above.
  EXPECT_EQ(last_signed_out_seen.load(), 4242);
  EXPECT_EQ(world.log.signin_lines(), std::vector<std::string>{"start: shared session \u2192 ticket hand-off"});
  // The ticket stands for the session, so its text must not end up in the log.
  EXPECT_EQ(world.log.text().find(ticket), std::string::npos);
}

// Whatever goes wrong, the caller gets start back unchanged, the lock file is gone and one log
// line names the reason. Rows differ in where the chain breaks, which shows in the requests made
// and in what remains stored.
TEST(SigninStartup, EveryOtherEndingOpensTheStartAddress) {
  // The rows follow one rule: refused, from a 401 or 403, deletes the record, while offline keeps
  // the newest token that was stored, since the platform has not rejected it.
  enum class Stored { old_record, renewed_record, nothing };
  struct Case {
    const char* name;
    std::function<void(test::SigninWorld&)> arrange;
    std::optional<CannedReply> refresh, ticket;
    std::string word;
    std::vector<std::string> want_paths;
    Stored after;
  };
  const std::vector<std::string> refresh_only = {"/api/auth/refresh"};
  const std::vector<std::string> both = {"/api/auth/refresh", "/api/sso/ticket"};
  const CannedReply refresh_ok{200, refresh_reply(new_token)};
  auto record = [](test::SigninWorld& w) { w.put_record("user-1", old_token); };
  // The ticket rows show when the store is written. The renewed token is saved before the ticket
  // is requested, so a ticket 500 leaves the renewed record and not the old one. The reply with
  // the token "short" has five characters where the rules want sixteen, so it cannot be stored:
  // the word is no-vault, the old record stays and no ticket is requested.
  const std::vector<Case> cases = {
      {"no record", [](auto&) {}, refresh_ok, std::nullopt, "no-record", {}, Stored::nothing},
      {"not a valid record", [](auto& w) { w.put_secret("{}"); }, refresh_ok, std::nullopt, "no-record", {},
       Stored::nothing},
      {"store fails", [](auto& w) { w.store->set_failure(platform::MemoryCredentialStore::Op::read, "locked"); },
       refresh_ok, std::nullopt, "no-vault", {}, Stored::nothing},
      {"refresh 403", record, CannedReply{403, "{}"}, std::nullopt, "refused", refresh_only, Stored::nothing},
      {"refresh 401", record, CannedReply{401, ""}, std::nullopt, "refused", refresh_only, Stored::nothing},
      {"refresh 500", record, CannedReply{500, "{}"}, std::nullopt, "offline", refresh_only, Stored::old_record},
      {"refresh not JSON", record, CannedReply{200, "<html>"}, std::nullopt, "offline", refresh_only,
       Stored::old_record},
      {"refresh without refreshToken", record, CannedReply{200, R"({"token":"a"})"}, std::nullopt, "offline",
       refresh_only, Stored::old_record},
      {"refresh with a numeric token", record, CannedReply{200, R"({"token":1,"refreshToken":"x"})"}, std::nullopt,
       "offline", refresh_only, Stored::old_record},
      {"refresh a JSON array", record, CannedReply{200, "[]"}, std::nullopt, "offline", refresh_only,
       Stored::old_record},
      {"rotated token breaks the rules", record, CannedReply{200, refresh_reply("short")}, std::nullopt, "no-vault",
       refresh_only, Stored::old_record},
      {"ticket 401", record, refresh_ok, CannedReply{401, "{}"}, "refused", both, Stored::nothing},
      {"ticket 500", record, refresh_ok, CannedReply{500, "{}"}, "offline", both, Stored::renewed_record},
      {"ticket too short", record, refresh_ok, CannedReply{200, R"({"ticket":"short"})"}, "offline", both,
       Stored::renewed_record},
  };
  for (const auto& c : cases) {
    test::SigninWorld world;
    c.arrange(world);
    if (c.refresh) world.platform.reply("/api/auth/refresh", *c.refresh);
    if (c.ticket) world.platform.reply("/api/sso/ticket", *c.ticket);

    EXPECT_EQ(startup_signin_handoff(world.settings(), start), start) << c.name;
    std::vector<std::string> paths;
    for (const auto& r : world.platform.requests()) paths.push_back(r.path);
    // The order of the requests counts too. Rows without a usable record expect an empty list
    // although a refresh reply is ready for them.
    EXPECT_EQ(paths, c.want_paths) << c.name;
    auto stored = world.record();
    switch (c.after) {
      case Stored::nothing: EXPECT_FALSE(stored.has_value()) << c.name; break;
      // A missing record compares as empty text, so the check fails with the row's name instead of
      // reading an empty optional.
      case Stored::old_record: EXPECT_EQ(stored ? stored->refresh_token : "", old_token) << c.name; break;
      case Stored::renewed_record: EXPECT_EQ(stored ? stored->refresh_token : "", new_token) << c.name; break;
    }
    EXPECT_FALSE(fs::exists(world.lock_file())) << c.name;
    EXPECT_EQ(world.log.signin_lines(), std::vector<std::string>{"start: own sign-in (" + c.word + ")"}) << c.name;
  }
}

TEST(SigninStartup, ALockHeldElsewhereIsBusyWithoutReadingTheStore) {
  test::SigninWorld world;
  // Makes the order visible: if the store were read before the lock was obtained, the logged word
  // would be no-vault and not busy.
  world.store->set_failure(platform::MemoryCredentialStore::Op::read, "would be no-vault");
  world.hold_lock();
  world.write_marker(99);
  EXPECT_EQ(startup_signin_handoff(world.settings(), start), start);
  EXPECT_EQ(world.log.signin_lines(), std::vector<std::string>{"start: own sign-in (busy)"});
  EXPECT_EQ(last_signed_out_seen.load(), 99);  // taken before waiting for the lock
  EXPECT_TRUE(world.platform.requests().empty());
}

TEST(SigninStartup, SwitchedOffItOnlyLogs) {
  test::SigninWorld world;
  world.put_record("user-1", old_token);
  world.write_marker(99);
  world.switch_off();
  // The variable keeps its value between tests, so it is set to a known 7 first. The marker holds
  // 99, so finding 7 afterwards shows that the marker was not taken over.
  last_signed_out_seen.exchange(7);
  EXPECT_EQ(startup_signin_handoff(world.settings(), start), start);
  EXPECT_EQ(world.log.signin_lines(), std::vector<std::string>{"start: off"});
  EXPECT_EQ(last_signed_out_seen.load(), 7);
  EXPECT_TRUE(world.platform.requests().empty());
  EXPECT_FALSE(fs::exists(world.lock_file()));
}

TEST(SigninStartup, APlatformThatNeverAnswersEndsOfflineWithinTheTimeOuts) {
  test::SigninWorld world;
  world.put_record("user-1", old_token);
  test::SigninStallingServer silent("");
  const auto began = std::chrono::steady_clock::now();
  // The settings are written out because the origin must be the silent server. The service name
  // has to match the one the world stores under; otherwise no record would be found and the word
  // would be no-record.
  EXPECT_EQ(startup_signin_handoff({silent.origin(), "test.signin.shell"}, start), start);
  // The limit covers the whole hand-off, and the steady clock keeps changes of the system time out
  // of the measurement.
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(12));
  EXPECT_EQ(world.log.signin_lines(), std::vector<std::string>{"start: own sign-in (offline)"});
  // No answer counts as offline and not as refused, so the old record must survive for the next
  // start.
  EXPECT_EQ(world.record()->refresh_token, old_token);
}

}  // namespace
}  // namespace halvi::signin
