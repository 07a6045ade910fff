// Signing out everywhere on real files, the in-memory credential store and a loopback platform.
#include <gtest/gtest.h>

#include <limits>

#include "net/credential.hpp"
#include "net/device_lock.hpp"
#include "net/sign_out.hpp"
#include "net/signin_dir.hpp"
#include "platform/memory_credential_store.hpp"
#include "support/files.hpp"
#include "support/signin_fake_platform.hpp"

namespace halvi::signin {
namespace {

using Op = platform::MemoryCredentialStore::Op;
namespace fs = std::filesystem;

const std::string token = "refresh-token-0123456789";

// The default store is global, so SetUp installs the one owned by this test and TearDown takes it
// out again. Contexts made here share one folder and one store entry even when their origins
// differ, so a later pass of a loop starts with the marker that the earlier pass left behind.
class SignOut : public ::testing::Test {
 protected:
  void SetUp() override { platform::set_default_credential_store(store); }
  void TearDown() override { platform::set_default_credential_store(nullptr); }

  SigninContext context(const std::string& origin) {
    auto ctx = make_signin_context(SigninSettings{origin, "test.signout"}, dir.path() / "signin");
    // The default is three seconds; 150 ms lets the busy test give up quickly.
    ctx.lock_timeout = std::chrono::milliseconds(150);
    return ctx;
  }
  void store_record(const SigninContext& ctx) {
    ASSERT_TRUE(store_credential(ctx, SharedRecord::make("user-1", token)->to_json()).has_value());
  }
  // Returns the raw text whether or not it is a valid record, so an empty result means that the
  // entry itself is gone.
  std::optional<std::string> stored(const SigninContext& ctx) const { return store->peek(ctx.service, ctx.user); }
  fs::path marker() const { return dir.path() / "signin" / "signed-out-at"; }

  std::shared_ptr<platform::MemoryCredentialStore> store = std::make_shared<platform::MemoryCredentialStore>();
  test::TempFolder dir;
  test::SigninFakePlatform platform;
};

TEST_F(SignOut, WithARecordTellsThePlatformWhateverItAnswers) {
  // A refusal or a server error must end just as 200 does: record deleted, marker stamped, result
  // true. The platform's answer cannot keep this device signed in.
  for (int status : {200, 204, 401, 500}) {
    test::SigninFakePlatform here;
    here.reply("/api/auth/logout", test::CannedReply{status, "{}"});
    auto ctx = context(here.origin());
    store_record(ctx);
    // Only a lower bound is possible here. The folder is shared by all four passes, and a stamp
    // may run ahead of the clock to stay above the previous one.
    const auto before = now_unix_ms();
    auto result = sign_out_everywhere(ctx);
    ASSERT_TRUE(result.has_value()) << status;
    // True means that a record was found and removed. Having no record is also a success, but
    // carries false.
    EXPECT_TRUE(*result);
    EXPECT_FALSE(stored(ctx).has_value());
    EXPECT_GE(read_signed_out_at(ctx.dir), before);

    const auto requests = here.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, "/api/auth/logout");
    // The body is compared as exact text, so member order and spacing count. The refresh token
    // travels here and not in an Authorization header.
    EXPECT_EQ(requests[0].body, R"({"everywhere":true,"refreshToken":")" + token + "\"}");
    EXPECT_FALSE(requests[0].header("Authorization").has_value());
    EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
    EXPECT_FALSE(fs::exists(ctx.dir / "device.lock"));
  }
}

TEST_F(SignOut, AnUnreachablePlatformStillSignsOut) {
  // The inner scope ends the server before the call, which leaves an origin that no longer has a
  // platform behind it.
  std::string closed;
  {
    test::SigninFakePlatform gone;
    closed = gone.origin();
  }
  auto ctx = context(closed);
  store_record(ctx);
  auto result = sign_out_everywhere(ctx);
  ASSERT_TRUE(result.has_value());
  EXPECT_TRUE(*result);
  EXPECT_FALSE(stored(ctx).has_value());
  EXPECT_GT(read_signed_out_at(ctx.dir), 0);
}

TEST_F(SignOut, WithoutAValidRecordSendsNothingButStillStamps) {
  // The first pass has no entry, the second has one with version 2, which the reader rejects.
  // Neither yields a token to send, so no request goes out, yet the rejected entry is deleted and
  // the marker is written both times.
  for (std::optional<std::string> secret : {std::optional<std::string>(), std::optional<std::string>("{\"v\":2}")}) {
    auto ctx = context(platform.origin());
    if (secret) store->put_raw(ctx.service, ctx.user, *secret);
    auto result = sign_out_everywhere(ctx);
    ASSERT_TRUE(result.has_value());
    EXPECT_FALSE(*result);
    EXPECT_FALSE(stored(ctx).has_value());
    EXPECT_GT(read_signed_out_at(ctx.dir), 0);
  }
  EXPECT_TRUE(platform.requests().empty());
}

// The stamp is the current time unless the old marker is already as high; then it is the old
// marker plus one. A marker one hour ahead, later, gives later + 1. The largest 64-bit value has
// no successor, so the current time is used. Garbage reads as zero and -5 lies in the past, so
// both give the current time too.
TEST_F(SignOut, StampsRiseEvenWhenTheClockDoesNot) {
  auto ctx = context(platform.origin());
  fs::create_directories(ctx.dir);
  const auto max = std::numeric_limits<std::int64_t>::max();
  // One hour in milliseconds, far enough ahead that the clock cannot catch up while the test runs.
  const auto later = now_unix_ms() + 3'600'000;
  struct Case {
    std::optional<std::string> marker;
    std::optional<std::int64_t> exactly;  // none: the current time
  };
  const std::vector<Case> cases = {
      {std::to_string(later) + "\n", later + 1},
      {std::to_string(max), std::nullopt},
      {"garbage", std::nullopt},
      {std::nullopt, std::nullopt},
      {"-5\n", std::nullopt},
  };
  for (const auto& c : cases) {
    std::error_code ec;
    // Clears the stamp of the previous row, so that the row without a marker really starts without
    // one.
    fs::remove(marker(), ec);
    if (c.marker) test::write_file(marker(), *c.marker);
    const auto before = now_unix_ms();
    ASSERT_TRUE(sign_out_everywhere(ctx).has_value());
    const auto stamp = read_signed_out_at(ctx.dir);
    if (c.exactly) {
      EXPECT_EQ(stamp, *c.exactly) << c.marker.value_or("<none>");
    } else {
      EXPECT_GE(stamp, before) << c.marker.value_or("<none>");
      EXPECT_LE(stamp, now_unix_ms()) << c.marker.value_or("<none>");
    }
    EXPECT_EQ(test::read_file(marker()), std::to_string(stamp) + "\n");
  }
  // Back to back: each one is higher than the one before.
  std::int64_t previous = read_signed_out_at(ctx.dir);
  // Several of these calls can fall within the same millisecond, where the clock alone would
  // repeat a value. Only the step to previous plus one keeps the stamps strictly rising.
  for (int i = 0; i < 20; ++i) {
    ASSERT_TRUE(sign_out_everywhere(ctx).has_value());
    const auto stamp = read_signed_out_at(ctx.dir);
    EXPECT_GT(stamp, previous);
    previous = stamp;
  }
}

TEST_F(SignOut, BusyWhileTheLockIsHeldTouchesNothing) {
  auto ctx = context(platform.origin());
  store_record(ctx);
  fs::create_directories(ctx.dir);
  test::write_file(ctx.dir / "device.lock", "4242\n");  // another live holder
  // Any new stamp would be far above 17, so reading 17 afterwards shows that the marker was not
  // rewritten.
  test::write_file(marker(), "17\n");
  auto result = sign_out_everywhere(ctx);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), SigninError::busy());
  EXPECT_EQ(result.error().word(), "busy");
  EXPECT_TRUE(stored(ctx).has_value());
  EXPECT_EQ(read_signed_out_at(ctx.dir), 17);
  EXPECT_TRUE(platform.requests().empty());
  // A call that failed to get the lock must not delete the file of the one who holds it.
  EXPECT_TRUE(fs::exists(ctx.dir / "device.lock"));
}

TEST_F(SignOut, StoreFailuresAreNoVaultAndWriteNoMarker) {
  struct Case {
    Op failing;
    std::size_t requests;  // the logout request goes out before the deletion
  };
  // A failing read ends the call before anything is sent, hence no request. A failing remove comes
  // later, so the platform has already had its request while the record is still stored. In both
  // cases the marker stays absent and the lock is released.
  for (const auto& c : {Case{Op::read, 0}, Case{Op::remove, 1}}) {
    test::SigninFakePlatform here;
    here.reply("/api/auth/logout", test::CannedReply{200, "{}"});
    auto ctx = context(here.origin());
    store_record(ctx);
    store->set_failure(c.failing, "store down");
    auto result = sign_out_everywhere(ctx);
    // Both passes use the same store, so the failure is lifted before the next record is stored.
    store->set_failure(c.failing, std::nullopt);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().word(), "no-vault");
    EXPECT_EQ(here.requests().size(), c.requests);
    EXPECT_FALSE(fs::exists(marker()));
    EXPECT_FALSE(fs::exists(ctx.dir / "device.lock"));
    EXPECT_TRUE(stored(ctx).has_value());
  }
}

TEST(SigninErrorWords, EveryKindHasItsWord) {
  const std::vector<std::pair<SigninError, std::string>> cases = {
      {SigninError::busy(), "busy"},         {SigninError::refused(), "refused"},
      {SigninError::no_vault(), "no-vault"}, {SigninError::unavailable(), "unavailable"},
      {SigninError::bad_reply(), "bad-reply"}, {SigninError::bad_token(), "bad-token"},
      {SigninError::bad_ticket(), "bad-ticket"},
      {signin_error_of(ReplyFailure::Refused), "refused"},
      {signin_error_of(ReplyFailure::Unavailable), "unavailable"},
      {signin_error_of(ReplyFailure::BadReply), "bad-reply"},
  };
  for (const auto& [error, word] : cases) EXPECT_EQ(error.word(), word);
  // bad_token has a word of its own but only the general kind Other, so the kind alone does not
  // identify it.
  EXPECT_EQ(SigninError::bad_token().kind(), SigninError::Kind::Other);
  EXPECT_EQ(SigninError::no_vault().kind(), SigninError::Kind::NoVault);
}

}  // namespace
}  // namespace halvi::signin
