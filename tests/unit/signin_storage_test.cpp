// The sign-in folder, the signed-out marker, the switch, and the shared record: its rules, its
// JSON form and the strict reader of stored secrets.
#include <gtest/gtest.h>

#include <limits>
#include <memory>

#include "net/credential.hpp"
#include "net/shared_record.hpp"
#include "net/sign_out.hpp"
#include "net/signin_dir.hpp"
#include "platform/memory_credential_store.hpp"
#include "support/files.hpp"
#include "support/signin_support.hpp"

namespace halvi::signin {
namespace {

using test::ScopedEnv;
using Env = std::optional<std::string>;

// HALVI_SIGNIN_DIR wins if it is not empty and is used without a suffix. Otherwise the base is
// XDG_RUNTIME_DIR, or the temporary folder if that is unset or empty, and the name ends in eight
// hex digits that depend on HOME. Without HOME, or with one that is not UTF-8, the digits are the
// same 84222325.
TEST(SigninDir, FollowsTheEnvironment) {
  struct Case {
    Env own, runtime, home;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {{}, "/run/user/7", {}, "/run/user/7/halvi-signin-84222325"},
      {{}, "/run/user/7", "abc", "/run/user/7/halvi-signin-0541574b"},
      {{}, "/run/user/7", "/root", "/run/user/7/halvi-signin-d5b83f0a"},
      {{}, "/run/user/7", "\xFF\xFE", "/run/user/7/halvi-signin-84222325"},  // HOME not UTF-8: not hashed
      {"", "/run/user/7", "abc", "/run/user/7/halvi-signin-0541574b"},      // empty: ignored
      {"/srv/own", "/run/user/7", "abc", "/srv/own"},                       // used as it is
      {"/srv/\xFF", {}, {}, "/srv/\xFF"},
      {{}, "", "abc", "/tmp/base/halvi-signin-0541574b"},                   // empty runtime folder
      {{}, {}, {}, "/tmp/base/halvi-signin-84222325"},
  };
  // Set for all rows, because the last two have no runtime folder and fall back to the temporary
  // one.
  ScopedEnv tmp("TMPDIR", "/tmp/base");
  for (const auto& c : cases) {
    ScopedEnv own("HALVI_SIGNIN_DIR", c.own), runtime("XDG_RUNTIME_DIR", c.runtime), home("HOME", c.home);
    EXPECT_EQ(signin_dir().string(), c.expected) << c.expected;
  }
}

// White space around the number is trimmed, including the Unicode kinds in the row that gives 42.
// What remains must be one optional sign and decimal digits that fit 64 bits. The limits are not
// symmetric: -9223372036854775808 is still read as the minimum, while the same digits without the
// minus are one too many and give 0. A result of 0 therefore does not tell a missing file from a
// damaged one.
TEST(SigninDir, MarkerReaderGivesZeroForAnythingButOneNumber) {
  struct Case {
    std::optional<std::string> content;  // none: no file
    std::int64_t expected;
  };
  const std::vector<Case> cases = {
      {"12\n", 12},
      {"+12", 12},
      {"-5", -5},
      {" \t1700000000000\r\n", 1700000000000},
      {"\xE3\x80\x80" "42\xC2\xA0", 42},
      {"9223372036854775807\n", std::numeric_limits<std::int64_t>::max()},
      {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
      {"9223372036854775808", 0},  // one past the largest
      {"-", 0},
      {"+", 0},
      {"+-5", 0},
      {"--5", 0},
      {"1 2", 0},
      {"12a", 0},
      {"0x10", 0},
      {"", 0},
      {"\n", 0},
      {"\xFF" "12", 0},  // not UTF-8
      {std::string("12\0", 3), 0},
      {{}, 0},
  };
  for (const auto& c : cases) {
    // A new folder for each row, so that the row without content really has no file.
    test::TempFolder dir;
    if (c.content) test::write_file(dir.path() / "signed-out-at", *c.content);
    EXPECT_EQ(read_signed_out_at(dir.path()), c.expected) << c.content.value_or("<missing>");
  }
}

// Sharing is on by default. The value is trimmed, Unicode white space included, and must then be
// exactly one 0 to turn it off. Words such as false, the text 00, an empty value and bytes that
// are not UTF-8 all leave it on.
TEST(SharedSigninSwitch, OnlyZeroTurnsItOff) {
  const std::vector<std::pair<Env, bool>> cases = {
      {{}, true}, {"0", false}, {" 0 ", false}, {"\n0\n", false}, {"\xE3\x80\x80" "0", false},
      {"00", true}, {"false", true}, {"1", true}, {"", true}, {"\xFF", true},
  };
  for (const auto& [value, enabled] : cases) {
    ScopedEnv env("HALVI_SHARED_SIGNIN", value);
    EXPECT_EQ(shared_signin_enabled(), enabled) << value.value_or("<unset>");
  }
}

// Exactly the shortest length that the rules accept, so the rows below that add a bad character
// fail for the character and not for the length.
const std::string token16 = "abcdefghijklmnop";

// A user id has 1 to 64 letters, digits, hyphens or underscores. A token has 16 to 4096 characters
// from letters, digits and + - . / = _ ~. The rows test both sides of each limit: 64 and 65, 15
// and 16, 4096 and 4097. The row listing the allowed punctuation is filled up with xyz to reach
// sixteen.
TEST(SharedRecord, MakeEnforcesTheRules) {
  struct Case {
    std::string user_id, token;
    bool ok;
  };
  const std::vector<Case> cases = {
      {"u", token16, true},
      {std::string(64, 'a'), token16, true},
      {std::string(65, 'a'), token16, false},
      {"", token16, false},
      {"user.name", token16, false},
      {"user name", token16, false},
      {"A-Z_a-z_0-9", token16, true},
      {"\xC3\xA9", token16, false},
      {"u", std::string(15, 't'), false},
      {"u", std::string(4096, 't'), true},
      {"u", std::string(4097, 't'), false},
      {"u", "AZaz09+-./=_~" "xyz", true},
      {"u", token16 + " ", false},
      {"u", token16 + "%", false},
      {"u", token16 + "\xC3\xA9", false},
  };
  // make() stamps updated_at itself, so the value can only be held between two readings of the
  // clock.
  const auto before = now_unix_ms();
  for (const auto& c : cases) {
    auto record = SharedRecord::make(c.user_id, c.token);
    ASSERT_EQ(record.has_value(), c.ok) << c.user_id << " / " << c.token.size();
    if (!record) continue;
    EXPECT_EQ(record->v, 1);
    EXPECT_EQ(record->user_id, c.user_id);
    EXPECT_EQ(record->refresh_token, c.token);
    EXPECT_GE(record->updated_at, before);
    EXPECT_LE(record->updated_at, now_unix_ms());
  }
  // The character check alone accepts empty text. The minimum length is a separate rule, so
  // passing this check does not make a token valid.
  EXPECT_TRUE(token_charset_ok(""));
}

// The text is compared byte for byte, so member order and the absence of spaces are part of the
// format. The records are built directly and not through make(), which would refuse the quote and
// the backslash needed to show the escaping.
TEST(SharedRecord, ToJsonIsCompactInFixedOrder) {
  EXPECT_EQ((SharedRecord{1, "u-1", token16, 1700000000123}.to_json()),
            R"({"v":1,"user_id":"u-1","refresh_token":"abcdefghijklmnop","updated_at":1700000000123})");
  EXPECT_EQ((SharedRecord{1, "a\"b", "c\\d", -5}.to_json()),
            R"({"v":1,"user_id":"a\"b","refresh_token":"c\\d","updated_at":-5})");
  EXPECT_EQ((SharedRecord{1, "x", "y", 0}.to_json()), R"({"v":1,"user_id":"x","refresh_token":"y","updated_at":0})");
}

// Two shapes are accepted: an object with its members in any order, unknown ones skipped, and an
// array of v, user_id, refresh_token and an optional updated_at. A missing updated_at reads as 0,
// but one that is null, fractional or too large rejects the whole record. The version must be the
// integer 1, so 1.0, 1e0, true and "1" fail. A known member given twice fails even if both values
// agree.
TEST(SharedRecord, ReaderAcceptsOnlyWellFormedRecords) {
  const std::string t = "\"" + token16 + "\"";
  struct Case {
    std::string text;
    std::optional<std::int64_t> updated_at;  // none: no record
  };
  // For the nesting rows, the record's own brace is the first level: 511 brackets make 512 levels
  // and pass, 512 make 513 and fail. The row with 100,000 must be refused in the same way and not
  // exhaust the stack. The rows with a NUL give the string length explicitly, as the text would
  // otherwise end at the NUL and the row would test nothing.
  const std::vector<Case> cases = {
      {R"({"v":1,"user_id":"u","refresh_token":)" + t + R"(,"updated_at":5})", 5},
      {R"({"updated_at":7,"extra":{"a":[1,2.5,null]},"refresh_token":)" + t + R"(,"user_id":"u","v":1})", 7},
      {R"({"v":1,"user_id":"u","refresh_token":)" + t + "}", 0},
      {" \t\r\n" R"({"v":1,"user_id":"u","refresh_token":)" + t + "}\n ", 0},
      {R"({"v":1,"user_id":"\u0075","refresh_token":)" + t + "}", 0},  // escapes resolved
      {R"({"v":1,"user_id":"u","refresh_token":)" + t + R"(,"updated_at":-9223372036854775808})",
       std::numeric_limits<std::int64_t>::min()},
      {R"({"v":1,"user_id":"u","refresh_token":)" + t + R"(,"updated_at":9223372036854775807})",
       std::numeric_limits<std::int64_t>::max()},
      {"[1,\"u\"," + t + "]", 0},
      {"[1,\"u\"," + t + ",12]", 12},
      {"{}", {}},
      {"[]", {}},
      {"[1,\"u\"]", {}},
      {"[1,\"u\"," + t + ",12,13]", {}},
      {"[1,\"u\"," + t + ",12,[]]", {}},
      {R"({"v":2,"user_id":"u","refresh_token":)" + t + "}", {}},
      {R"({"v":"1","user_id":"u","refresh_token":)" + t + "}", {}},
      {R"({"v":1.0,"user_id":"u","refresh_token":)" + t + "}", {}},
      {R"({"v":1e0,"user_id":"u","refresh_token":)" + t + "}", {}},
      {R"({"v":256,"user_id":"u","refresh_token":)" + t + "}", {}},
      {R"({"v":-1,"user_id":"u","refresh_token":)" + t + "}", {}},
      {R"({"v":true,"user_id":"u","refresh_token":)" + t + "}", {}},
      {R"({"v":1,"user_id":"u","refresh_token":)" + t + R"(,"updated_at":null})", {}},
      {R"({"v":1,"user_id":"u","refresh_token":)" + t + R"(,"updated_at":1.5})", {}},
      {R"({"v":1,"user_id":"u","refresh_token":)" + t + R"(,"updated_at":9223372036854775808})", {}},
      {R"({"v":1,"user_id":["u"],"refresh_token":)" + t + "}", {}},
      {R"({"v":1,"v":1,"user_id":"u","refresh_token":)" + t + "}", {}},
      {R"({"v":1,"user_id":"u","refresh_token":)" + t + R"(,"user_id":"w"})", {}},
      {R"({"user_id":"u","refresh_token":)" + t + "}", {}},
      {R"({"v":1,"user_id":"u","refresh_token":)" + t + "} x", {}},
      {R"({"v":1,"user_id":"u","refresh_token":)" + t + "}{}", {}},
      {R"({"v":1,"user_id":")" + std::string(65, 'u') + R"(","refresh_token":)" + t + "}", {}},
      {R"({"v":1,"user_id":"u","refresh_token":"short"})", {}},
      {R"({"v":1,"user_id":"u.v","refresh_token":)" + t + "}", {}},
      {R"({"v":1,"user_id":"u","refresh_token":)" + t, {}},  // cut short
      {"\"text\"", {}},
      {"1", {}},
      {"null", {}},
      {"", {}},
      {"\xEF\xBB\xBF{}", {}},
      // A skipped member nested past the common limit (512 levels with the record's own).
      {R"({"v":1,"user_id":"u","refresh_token":)" + t + R"(,"x":)" + std::string(511, '[') + std::string(511, ']') + "}", 0},
      {R"({"v":1,"user_id":"u","refresh_token":)" + t + R"(,"x":)" + std::string(512, '[') + std::string(512, ']') + "}", {}},
      {R"({"v":1,"user_id":"u","refresh_token":)" + t + R"(,"x":)" + std::string(100'000, '[') + std::string(100'000, ']') + "}", {}},
      {"\xEF\xBB\xBF" R"({"v":1,"user_id":"u","refresh_token":)" + t + "}", {}},  // a byte order mark is no white space
      {R"({"v":1,"user_id":"u","refresh_token":)" + t + "}" + std::string("\0", 1), {}},  // nor is NUL
      {R"({"v":1,"user_id":"u","refresh_token":)" + t + "}" + std::string("\0junk", 5), {}},
      {R"({"v":1,"user_id":"u","refresh_token":)" + t + "}" + std::string(" \0 ", 3), {}},
  };
  for (const auto& c : cases) {
    auto record = parse_shared_record(c.text);
    // Accepting and rejecting are compared first, so updated_at is read only when both the row and
    // the parser have a record.
    ASSERT_EQ(record.has_value(), c.updated_at.has_value()) << c.text;
    if (!record) continue;
    EXPECT_EQ(record->updated_at, *c.updated_at) << c.text;
    EXPECT_EQ(record->user_id, "u");
    EXPECT_EQ(record->refresh_token, token16);
  }
}

// Walks one context through an empty store, a round trip, damaged entries, an oversized record and
// a failing store. The store is the global default and there is no fixture, so the test installs
// it at the start and removes it at the end.
TEST(SharedRecord, StoreRoundTripAndStoreFailures) {
  auto store = std::make_shared<platform::MemoryCredentialStore>();
  platform::set_default_credential_store(store);
  // Neither this origin nor the folder below has to exist, because only the store functions are
  // called.
  SigninSettings settings{"http://127.0.0.1:1", "test.halvi.desktop.signin"};
  auto ctx = make_signin_context(settings, "/nonexistent");
  EXPECT_EQ(ctx.service, "test.halvi.desktop.signin");
  EXPECT_EQ(ctx.user, "shared");
  EXPECT_EQ(ctx.lock_timeout, std::chrono::seconds(3));

  // The result has two layers. The outer one says whether the store could answer, the inner one
  // whether it held a valid record. An empty store is therefore a success with nothing inside.
  auto none = read_shared_record(ctx);
  ASSERT_TRUE(none.has_value());
  EXPECT_FALSE(none->has_value());
  EXPECT_TRUE(delete_credential(ctx).has_value());  // no entry is success

  auto record = SharedRecord::make("u", token16);
  ASSERT_TRUE(store_credential(ctx, record->to_json()).has_value());
  EXPECT_EQ(store->peek(ctx.service, ctx.user), record->to_json());
  auto back = read_shared_record(ctx);
  ASSERT_TRUE(back.has_value() && back->has_value());
  EXPECT_EQ((*back)->updated_at, record->updated_at);

  store->put_raw(ctx.service, ctx.user, "{not json");
  back = read_shared_record(ctx);
  ASSERT_TRUE(back.has_value());
  EXPECT_FALSE(back->has_value());  // absent, not an error

  // The byte FF cannot occur in UTF-8, so the store already fails to give the secret as text. That
  // is an error in the outer layer, unlike the readable but malformed text above, which counts as
  // no record.
  store->put_raw(ctx.service, ctx.user, "{\"v\":1,\xFF}");
  EXPECT_FALSE(read_shared_record(ctx).has_value());  // not valid text: the store's error

  // A record the rules accept but the store cannot hold: the store's "too long" text.
  auto long_record = SharedRecord::make("u", std::string(1300, 't'));
  // 1300 characters are well within the 4096 that the rules allow, so make() succeeds and the
  // refusal has to come from the store.
  ASSERT_TRUE(long_record.has_value());
  auto stored = store_credential(ctx, long_record->to_json());
  ASSERT_FALSE(stored.has_value());
  EXPECT_NE(stored.error().find("too long"), std::string::npos);
  // The error text may end up in front of a user or in a log, so it must not quote the token. A
  // run of t would give that away.
  EXPECT_EQ(stored.error().find("tttt"), std::string::npos);

  store->set_failure(platform::MemoryCredentialStore::Op::read, "vault locked");
  auto failed = read_shared_record(ctx);
  ASSERT_FALSE(failed.has_value());
  // The store's own text is passed on unchanged.
  EXPECT_EQ(failed.error(), "vault locked");
  platform::set_default_credential_store(nullptr);
}

}  // namespace
}  // namespace halvi::signin
