// The sign-in HTTP calls against a real HTTP server on loopback: the reply rules, the members
// each call needs, the request form byte for byte, and the two time-outs.
#include <gtest/gtest.h>

#include <array>
#include <chrono>

#include "net/http.hpp"
#include "net/reply_rules.hpp"
#include "net/signin_error.hpp"
#include "net/sso.hpp"
#include "support/signin_fake_platform.hpp"
#include "support/signin_support.hpp"

namespace halvi::signin {
namespace {

using namespace std::chrono;
using test::CannedReply;

// The ticket value has 16 bytes, the least that `TicketMemberRules` accepts, so the fixture sits
// on the lower bound: a stricter minimum would break most of these tests at once.
const std::string good_ticket = R"({"ticket":"0123456789abcdef"})";
// Holds just the members the exchange insists on. `StatusAndBodyDecideTheFailure` swaps this text
// in for `good_ticket`, so both must stay complete JSON objects.
const std::string good_session = R"({"user":{"id":"u1"},"token":"acc","refreshToken":"ref"})";

// Builds a new client on each call. The connection test relies on that: two clients made here for
// the same origin must not share a connection.
HttpClient client_for(const std::string& origin) { return http_client(SigninSettings{origin, "svc"}); }

// Turns the enumerator into text so that a failed comparison prints a name instead of raw bytes.
// The switch has no default, which lets a compiler warn when an enumerator is added; "?" is left
// for a value outside the listed ones.
const char* name_of(ReplyFailure f) {
  switch (f) {
    case ReplyFailure::Refused: return "Refused";
    case ReplyFailure::Unavailable: return "Unavailable";
    case ReplyFailure::BadReply: return "BadReply";
  }
  return "?";
}

// Puts each canned reply through both calls, since the ticket request and the exchange must judge
// status and body alike.
TEST(SigninHttp, StatusAndBodyDecideTheFailure) {
  struct Case {
    CannedReply reply;
    std::optional<ReplyFailure> failure;
  };
  auto with_body = [](int status, std::string body) { return CannedReply{status, std::move(body)}; };
  // The status is judged before the body: 401 with a perfectly good ticket is still Refused, and
  // 400 or 500 with one is still Unavailable. Only a 2xx reply gets as far as its body, where
  // whatever cannot be used is BadReply, the empty 204 included.
  const std::vector<Case> cases = {
      {with_body(401, good_ticket), ReplyFailure::Refused},
      {with_body(403, ""), ReplyFailure::Refused},
      {with_body(400, good_ticket), ReplyFailure::Unavailable},
      {with_body(404, ""), ReplyFailure::Unavailable},
      {with_body(500, good_ticket), ReplyFailure::Unavailable},
      {CannedReply{302, "", "text/plain", {{"Location", "/moved"}}}, ReplyFailure::Unavailable},
      {with_body(200, ""), ReplyFailure::BadReply},
      {with_body(200, "not json"), ReplyFailure::BadReply},
      {with_body(200, "{\"ticket\":"), ReplyFailure::BadReply},
      {with_body(204, ""), ReplyFailure::BadReply},
      // Nested past the common limit: refused while read, however deep.
      {with_body(200, std::string(100'000, '[') + std::string(100'000, ']')), ReplyFailure::BadReply},
      {with_body(201, " " + good_ticket + "\n"), std::nullopt},
      {with_body(200, "\xEF\xBB\xBF" + good_ticket), ReplyFailure::BadReply},  // a byte order mark is no white space
      {with_body(200, good_ticket + std::string("\0", 1)), ReplyFailure::BadReply},  // nor is NUL
      {with_body(200, good_ticket + std::string("\0junk", 5)), ReplyFailure::BadReply},
  };
  for (const auto& c : cases) {
    test::SigninFakePlatform platform;
    // The redirect's target would answer with a good ticket, so a client that followed the 302
    // would succeed and fail the case. The path check at the end of the loop catches the extra
    // request as well.
    platform.reply("/moved", with_body(200, good_ticket));
    platform.reply("/api/sso/ticket", c.reply);
    CannedReply session_reply = c.reply;  // the same reply with the exchange's members
    // Swaps only the ticket object and keeps the bytes around it, so the leading space, the byte
    // order mark or the trailing NUL is tested on the exchange too. Bodies without the whole
    // object, such as "not json" or the cut-off one, go out unchanged.
    if (auto at = session_reply.body.find(good_ticket); at != std::string::npos)
      session_reply.body.replace(at, good_ticket.size(), good_session);
    platform.reply("/api/sso/client-session", session_reply);
    auto client = client_for(platform.origin());
    const std::string label = std::to_string(c.reply.status) + " '" + c.reply.body + "'";

    auto ticket = request_ticket(client, "access");
    auto session = exchange_ticket(client, "0123456789abcdef");
    if (c.failure) {
      // The assertion must come before `error()`, which may only be read when there is no value.
      // It also ends the whole test, so later cases do not run after such a failure.
      ASSERT_FALSE(ticket.has_value()) << label;
      EXPECT_STREQ(name_of(ticket.error()), name_of(*c.failure)) << label;
      ASSERT_FALSE(session.has_value()) << label;
      EXPECT_STREQ(name_of(session.error()), name_of(*c.failure)) << label;
    } else {
      // With `value_or` a failed call shows up as "<failed>" in the comparison, and no missing
      // value is read.
      EXPECT_EQ(ticket.value_or("<failed>"), "0123456789abcdef") << label;
      EXPECT_TRUE(session.has_value()) << label;
    }
    for (const auto& r : platform.requests()) EXPECT_NE(r.path, "/moved") << "a redirect was followed: " << label;
  }
}

// The ticket must be a string of at least 16 bytes inside a top-level object; other members are
// ignored. The 19-digit number would be long enough as text, so its refusal shows that the type
// counts and not just the length.
TEST(SigninHttp, TicketMemberRules) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {R"({"ticket":"0123456789abcdef"})", "0123456789abcdef"},
      {R"({"other":1,"ticket":"0123456789abcdefXYZ"})", "0123456789abcdefXYZ"},
      {R"({"ticket":"0123456789abcde"})", std::nullopt},  // 15 bytes
      {R"({"ticket":1234567890123456789})", std::nullopt},
      {R"({"ticket":null})", std::nullopt},
      {R"({})", std::nullopt},
      {R"(["0123456789abcdef"])", std::nullopt},
      {R"("0123456789abcdef")", std::nullopt},
  };
  test::SigninFakePlatform platform;
  auto client = client_for(platform.origin());
  for (const auto& [body, expected] : cases) {
    // Sets the reply for the same path anew in each round, so the order matters: the reply has to
    // be in place before the call that should receive it.
    platform.reply("/api/sso/ticket", CannedReply{200, body});
    auto ticket = request_ticket(client, "access");
    if (expected) {
      EXPECT_EQ(ticket.value_or("<failed>"), *expected) << body;
    } else {
      ASSERT_FALSE(ticket.has_value()) << body;
      EXPECT_EQ(ticket.error(), ReplyFailure::BadReply) << body;
    }
  }
}

// `user` must be an object whose `id` is a non-empty string. `token` and `refreshToken` must be
// present as strings but may be empty, as the second case shows. Unknown members are ignored, and
// a valid object wrapped in an array is refused.
TEST(SigninHttp, ClientSessionMemberRules) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {R"({"user":{"id":"u1","name":"x"},"token":"acc","refreshToken":"ref","extra":[]})", true},
      {R"({"user":{"id":"u1"},"token":"","refreshToken":""})", true},
      {R"({"token":"acc","refreshToken":"ref"})", false},
      {R"({"user":"u1","token":"acc","refreshToken":"ref"})", false},
      {R"({"user":{"id":""},"token":"acc","refreshToken":"ref"})", false},
      {R"({"user":{"id":7},"token":"acc","refreshToken":"ref"})", false},
      {R"({"user":{},"token":"acc","refreshToken":"ref"})", false},
      {R"({"user":{"id":"u1"},"refreshToken":"ref"})", false},
      {R"({"user":{"id":"u1"},"token":5,"refreshToken":"ref"})", false},
      {R"({"user":{"id":"u1"},"token":"acc"})", false},
      {R"([{"user":{"id":"u1"},"token":"acc","refreshToken":"ref"}])", false},
  };
  test::SigninFakePlatform platform;
  auto client = client_for(platform.origin());
  for (const auto& [body, ok] : cases) {
    platform.reply("/api/sso/client-session", CannedReply{200, body});
    auto session = exchange_ticket(client, "ticket");
    ASSERT_EQ(session.has_value(), ok) << body;
    if (!ok) {
      EXPECT_EQ(session.error(), ReplyFailure::BadReply) << body;
    }
  }
  // The table only tells success from failure. This last exchange checks that each member lands in
  // its own field, which is why the three values differ: swapped tokens would otherwise go
  // unnoticed.
  platform.reply("/api/sso/client-session", CannedReply{200, good_session});
  auto session = exchange_ticket(client, "ticket");
  ASSERT_TRUE(session.has_value());
  EXPECT_EQ(session->user_id, "u1");
  EXPECT_EQ(session->access_token, "acc");
  EXPECT_EQ(session->refresh_token, "ref");
}

TEST(SigninHttp, RequestsAreSentByteForByte) {
  test::SigninFakePlatform platform;
  platform.reply("/api/sso/ticket", CannedReply{200, good_ticket});
  platform.reply("/api/sso/client-session", CannedReply{200, good_session});
  auto client = client_for(platform.origin());
  ASSERT_TRUE(request_ticket(client, " tok en").has_value());  // sent as received, spaces too
  // The C++ literal stands for t+/="\x. In the JSON body the quote and the backslash gain a
  // backslash each, while +, / and = go out as they are.
  ASSERT_TRUE(exchange_ticket(client, "t+/=\"\\x").has_value());

  // A copy taken here, so the indexes below stay valid when the later call to "/any" adds a third
  // request.
  const auto requests = platform.requests();
  ASSERT_EQ(requests.size(), 2u);
  const auto& ticket = requests[0];
  EXPECT_EQ(ticket.method, "POST");
  EXPECT_EQ(ticket.path, "/api/sso/ticket");
  EXPECT_EQ(ticket.body, R"({"panel":"sivra-desktop"})");
  // Two spaces are right: one separates the scheme from the token, the other is the token's own
  // first byte.
  EXPECT_EQ(ticket.header("Authorization"), "Bearer  tok en");
  EXPECT_EQ(ticket.header("Content-Type"), "application/json");
  EXPECT_EQ(ticket.header("User-Agent"), "HalviDesktop-Signin/0.1.0");

  const auto& exchange = requests[1];
  EXPECT_EQ(exchange.path, "/api/sso/client-session");
  EXPECT_EQ(exchange.body, R"({"ticket":"t+/=\"\\x"})");
  // The ticket travels in the body alone; the exchange must not send an access token along with
  // it.
  EXPECT_FALSE(exchange.header("Authorization").has_value());
  EXPECT_EQ(exchange.header("Content-Type"), "application/json");

  // Members go out in ascending byte order whatever order the code adds them in.
  nlohmann::json body;
  // The names differ in case to pin down the byte order: Z (0x5A) sorts before a (0x61), which
  // gives Zeta, alpha, zeta. An order that ignored case would put alpha first.
  body["zeta"] = 1;
  body["Zeta"] = 2;
  body["alpha"] = false;
  platform.reply("/any", CannedReply{200, "{}"});
  auto reply = post_json(client, "/any", body);
  ASSERT_TRUE(reply.has_value());
  EXPECT_TRUE(read_json_reply(std::move(*reply)).has_value());
  EXPECT_EQ(platform.requests().back().body, R"({"Zeta":2,"alpha":false,"zeta":1})");
}

// One client keeps its connection for all calls whose reply was read to its end (an unusable
// body included); a reply released unread (dropped, or a failing status) takes its connection
// with it; another client never uses this client's connection.
TEST(SigninHttp, AClientsCallsShareOneConnection) {
  test::SigninFakePlatform platform;
  platform.reply("/api/sso/ticket", CannedReply{200, good_ticket});
  platform.reply("/api/sso/client-session", CannedReply{200, "{}"});
  platform.reply("/api/auth/logout", CannedReply{200, "{}"});
  auto client = client_for(platform.origin());
  ASSERT_TRUE(request_ticket(client, "tok").has_value());
  // "{}" is valid JSON without the needed members, so the call fails only after the body was read
  // to its end. The connection therefore stays usable for the next request.
  EXPECT_EQ(exchange_ticket(client, "t").error(), ReplyFailure::BadReply);
  ASSERT_TRUE(request_ticket(client, "tok").has_value());
  auto dropped = post_json(client, "/api/auth/logout", nlohmann::json::object());
  ASSERT_TRUE(dropped.has_value());
  // Gives the logout reply back unread. Its connection may still hold body bytes, so the next
  // ticket request has to open another one.
  drop_reply(std::move(*dropped));
  ASSERT_TRUE(request_ticket(client, "tok").has_value());
  auto other = client_for(platform.origin());
  ASSERT_TRUE(request_ticket(other, "tok").has_value());

  const auto requests = platform.requests();
  ASSERT_EQ(requests.size(), 6u);
  // Requests 0 to 3 are ticket, exchange, ticket and logout. The logout still goes over the shared
  // connection; only request 4, sent after its reply was dropped, may not.
  for (std::size_t i = 1; i < 4; ++i) EXPECT_EQ(requests[i].connection, requests[0].connection) << i;
  EXPECT_NE(requests[4].connection, requests[3].connection) << "after a reply dropped unread";
  EXPECT_NE(requests[5].connection, requests[4].connection) << "another client";
}

TEST(SigninHttp, UnbuildableOrUnsendableRequestsAreUnavailable) {
  test::SigninFakePlatform platform;
  platform.reply("/api/sso/ticket", CannedReply{200, good_ticket});
  platform.reply("/api/sso/client-session", CannedReply{200, good_session});
  auto client = client_for(platform.origin());
  // Line feed, carriage return, NUL and DEL are not allowed in a header value, so the call must
  // fail before it sends. The explicit length 4 keeps the NUL and the k behind it in the string;
  // without it the token would be plain "to".
  for (const std::string& token : std::vector<std::string>{"tok\n", "tok\r\nX-Injected: 1", std::string("to\0k", 4), "tok\x7f"}) {
    auto ticket = request_ticket(client, token);
    ASSERT_FALSE(ticket.has_value());
    EXPECT_EQ(ticket.error(), ReplyFailure::Unavailable);
  }
  // The byte 0xFF never occurs in UTF-8, and nlohmann::json by default throws when it has to write
  // such a string. The caller must get Unavailable, not an exception.
  auto session = exchange_ticket(client, "bad \xFF utf-8");
  ASSERT_FALSE(session.has_value());
  EXPECT_EQ(session.error(), ReplyFailure::Unavailable);
  // Both paths have good replies set, so a request that did get out would have succeeded. The
  // empty list shows that the failures arose on the client's side.
  EXPECT_TRUE(platform.requests().empty()) << "something was sent";

  // Nobody listens on the port any more.
  std::string closed_origin;
  {
    test::SigninFakePlatform gone;
    // The origin is copied out before the block ends, because the server that owned the port goes
    // away with the block.
    closed_origin = gone.origin();
  }
  auto offline = request_ticket(client_for(closed_origin), "access");
  ASSERT_FALSE(offline.has_value());
  EXPECT_EQ(offline.error(), ReplyFailure::Unavailable);
  EXPECT_EQ(signin_error_of(offline.error()).word(), "unavailable");
}

// Each case runs into a real time-out of about 8 s, so this test takes some 16 s. The two parts of
// a reply fail differently: a missing head is Unavailable, a missing rest of the body is BadReply.
TEST(SigninHttp, ReplyHeadAndBodyEachGetEightSeconds) {
  struct Case {
    const char* name;
    std::string server_sends;  // after reading the request
    ReplyFailure failure;
  };
  const std::vector<Case> cases = {
      {"no answer at all", "", ReplyFailure::Unavailable},
      {"head, then the body stalls", "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 64\r\n\r\n{\"tic",
       ReplyFailure::BadReply},
  };
  for (const auto& c : cases) {
    test::SigninStallingServer server(c.server_sends);
    auto client = client_for(server.origin());
    EXPECT_EQ(client.request_timeout(), seconds(8));
    const auto start = steady_clock::now();
    auto reply = post_json(client, "/api/sso/ticket", nlohmann::json::object());
    std::optional<ReplyFailure> failure;
    if (!reply) failure = reply.error();
    // Taken between the head and the body so that each gets its own measurement. In the stalled
    // case the head comes at once, and the server then sends 5 of the 64 bytes it promised.
    const auto head_at = steady_clock::now();
    if (reply) {
      auto body = read_json_reply(std::move(*reply));
      ASSERT_FALSE(body.has_value()) << c.name;
      failure = body.error();
      // The body's deadline runs from the start of reading, not from the request.
      EXPECT_LT(head_at - start, seconds(2)) << c.name;
      EXPECT_GE(steady_clock::now() - head_at, milliseconds(7900)) << c.name;
      EXPECT_LT(steady_clock::now() - head_at, milliseconds(9500)) << c.name;
    } else {
      // The lower bound leaves 100 ms for timer slack and the upper one 1.5 s for a loaded
      // machine. A failure well before 7.9 s would mean that something other than the deadline
      // ended the call.
      EXPECT_GE(head_at - start, milliseconds(7900)) << c.name;
      EXPECT_LT(head_at - start, milliseconds(9500)) << c.name;
    }
    ASSERT_TRUE(failure.has_value()) << c.name;
    EXPECT_STREQ(name_of(*failure), name_of(c.failure)) << c.name;
  }
}

// The WinHTTP client limits each step of a request; the limits it gives the steps must add up
// to no more than what is left of the deadline, and none may be 0 (WinHTTP's "no limit").
TEST(SigninHttp, RequestStepLimitsStayWithinTheDeadline) {
  struct Case {
    milliseconds left;
    std::optional<std::array<long, 4>> limits;  // resolve, connect, send, receive
  };
  // Resolve and connect each get a quarter of the time left, but at most 2000 ms; send and receive
  // share the rest. 8000 ms gives four times 2000. With 30000 ms a quarter would be 7500, so both
  // stop at 2000 and 13000 remains for each of the others. 5 ms gives 1, 1, 1 and 2. 3 ms cannot
  // give four steps 1 ms each, so there is no result.
  const std::vector<Case> cases = {
      {milliseconds(8000), std::array<long, 4>{2000, 2000, 2000, 2000}},
      {milliseconds(30000), std::array<long, 4>{2000, 2000, 13000, 13000}},
      {milliseconds(3000), std::array<long, 4>{750, 750, 750, 750}},
      {milliseconds(5), std::array<long, 4>{1, 1, 1, 2}},
      {milliseconds(3), std::nullopt},
      {milliseconds(0), std::nullopt},
      {milliseconds(-5), std::nullopt},
  };
  for (const auto& c : cases) {
    // The second argument bounds resolve and connect together, not each of them.
    auto limits = request_step_limits(c.left, milliseconds(4000));
    ASSERT_EQ(limits.has_value(), c.limits.has_value()) << c.left.count();
    if (!limits) continue;
    EXPECT_EQ((std::array<long, 4>{static_cast<long>(limits->resolve.count()), static_cast<long>(limits->connect.count()),
                                   static_cast<long>(limits->send.count()), static_cast<long>(limits->receive.count())}),
              *c.limits)
        << c.left.count();
  }
  // Starts at 4 ms, the least that leaves 1 ms for each step. The stride of 7 meets all remainders
  // modulo 4 (4, 11, 18, 25 leave 0, 3, 2, 1), so rounding is covered as well as the stretch where
  // the 4000 ms cap applies.
  for (long left = 4; left <= 40000; left += 7) {
    auto limits = request_step_limits(milliseconds(left), milliseconds(4000));
    ASSERT_TRUE(limits.has_value()) << left;
    EXPECT_LE(limits->resolve + limits->connect + limits->send + limits->receive, milliseconds(left)) << left;
    EXPECT_LE(limits->resolve + limits->connect, milliseconds(4000)) << left;
    for (auto step : {limits->resolve, limits->connect, limits->send, limits->receive})
      EXPECT_GE(step, milliseconds(1)) << left;
  }
}

// The server sends 1 of 64 promised bytes and then stalls. Reading that body would last until its
// 8 s deadline, so finishing within 2 s shows that the drop did not try.
TEST(SigninHttp, DroppingAReplyDoesNotWaitForItsBody) {
  test::SigninStallingServer server("HTTP/1.1 200 OK\r\nContent-Length: 64\r\n\r\n{");
  auto client = client_for(server.origin());
  const auto start = steady_clock::now();
  auto reply = post_json(client, "/api/auth/logout", nlohmann::json::object());
  ASSERT_TRUE(reply.has_value());
  // The status can be read as soon as the head has arrived, before the body is read or dropped.
  EXPECT_EQ(reply->status(), 200);
  drop_reply(std::move(*reply));
  EXPECT_LT(steady_clock::now() - start, seconds(2));
}

}  // namespace
}  // namespace halvi::signin
