// The credential-store layer: the same behaviour from the in-memory store and from libsecret
// against a real Secret Service (run under scripts/with-keyring).
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <vector>

#include "platform/credential_store.hpp"
#include "platform/memory_credential_store.hpp"

namespace halvi::platform {
namespace {

struct StoreCase {
  std::string name;
  std::function<std::shared_ptr<CredentialStore>()> make;
  bool needs_keyring;
};

class CredentialStoreTest : public ::testing::TestWithParam<StoreCase> {
 protected:
  void SetUp() override {
    if (GetParam().needs_keyring && !std::getenv("HALVI_IN_KEYRING"))
      GTEST_SKIP() << "needs a Secret Service: run under scripts/with-keyring";
    store = GetParam().make();
    // Test programs run side by side against one keyring: a service of our own.
    service = "halvi.test." + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "." +
              std::to_string(::getpid());
    for (auto& c : service)
      if (c == '/') c = '.';
  }
  void TearDown() override {
    if (store) (void)store->remove(service, "shared");
  }
  std::shared_ptr<CredentialStore> store;
  std::string service;
};

TEST_P(CredentialStoreTest, WritesReadsReplacesAndRemoves) {
  auto none = store->read(service, "shared");
  ASSERT_TRUE(none.has_value()) << none.error();
  EXPECT_FALSE(none->has_value());
  auto removed = store->remove(service, "shared");
  ASSERT_TRUE(removed.has_value()) << removed.error();
  EXPECT_FALSE(*removed);  // no entry: its own outcome, not an error

  const std::string first = R"({"v":1,"user_id":"u","refresh_token":"abcdefghijklmnop","updated_at":1})";
  auto stored = store->write(service, "shared", first);
  ASSERT_TRUE(stored.has_value()) << stored.error();
  EXPECT_EQ(store->read(service, "shared").value().value_or(""), first);
  const std::string second = "r\xC3\xA9" "cord \xF0\x9F\x94\x91";  // non-ASCII survives
  ASSERT_TRUE(store->write(service, "shared", second).has_value());
  EXPECT_EQ(store->read(service, "shared").value().value_or(""), second);
  EXPECT_FALSE(store->read(service, "other-user").value().has_value());

  removed = store->remove(service, "shared");
  ASSERT_TRUE(removed.has_value());
  EXPECT_TRUE(*removed);
  EXPECT_FALSE(store->read(service, "shared").value().has_value());
}

TEST_P(CredentialStoreTest, SizeRuleCountsUtf16Bytes) {
  struct Case {
    std::string secret;
    bool fits;
  };
  const std::vector<Case> cases = {
      {std::string(1280, 'a'), true},
      {std::string(1281, 'a'), false},
      {[] { std::string s; for (int i = 0; i < 1280; ++i) s += "\xC3\xA9"; return s; }(), true},  // 2560 bytes of UTF-8
      {[] { std::string s; for (int i = 0; i < 641; ++i) s += "\xF0\x9F\x94\x91"; return s; }(), false},  // 2 units each
      {"bad \xFF", false},
  };
  for (const auto& c : cases) {
    auto written = store->write(service, "shared", c.secret);
    EXPECT_EQ(written.has_value(), c.fits) << c.secret.size() << ": " << (written ? "stored" : written.error());
    if (!written) {
      EXPECT_EQ(written.error().find(c.secret.substr(0, 8)), std::string::npos) << "secret in error text";
    }
  }
  auto too_long = store->write(service, "shared", std::string(2000, 't'));
  ASSERT_FALSE(too_long.has_value());
  EXPECT_NE(too_long.error().find("too long"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Stores, CredentialStoreTest,
    ::testing::Values(StoreCase{"memory", [] { return std::make_shared<MemoryCredentialStore>(); }, false},
                      StoreCase{"libsecret", [] { return make_system_credential_store(); }, true}),
    [](const auto& info) { return info.param.name; });

TEST(CredentialStore, DefaultStoreCanBeReplacedAndRestored) {
  auto memory = std::make_shared<MemoryCredentialStore>();
  set_default_credential_store(memory);
  auto entry = credential_entry("svc", "shared");
  ASSERT_TRUE(entry.has_value());
  ASSERT_TRUE(entry->set_secret("x").has_value());
  EXPECT_EQ(memory->peek("svc", "shared"), "x");
  memory->put_raw("svc", "shared", "\xC3");
  EXPECT_FALSE(entry->get_secret().has_value());  // not valid text: an error, not a crash
  set_default_credential_store(nullptr);
  EXPECT_NE(default_credential_store(), memory);
  EXPECT_FALSE(credential_entry("", "shared").has_value());
}

// Run by the next test in a child process of its own whose session bus does not exist.
TEST(CredentialStore, WithoutSecretServiceChild) {
  if (!std::getenv("HALVI_TEST_NO_SECRET_SERVICE")) GTEST_SKIP() << "runs only as the child of the next test";
  auto store = make_system_credential_store();
  auto read = store->read("halvi.test.nobus", "shared");
  ASSERT_FALSE(read.has_value());  // an error, not "no entry"
  EXPECT_FALSE(read.error().empty());
  EXPECT_FALSE(store->write("halvi.test.nobus", "shared", "secret-value").has_value());
  EXPECT_FALSE(store->remove("halvi.test.nobus", "shared").has_value());
  std::_Exit(HasFailure() ? 1 : 42);  // tells the parent the checks ran and held
}

TEST(CredentialStore, WithoutSecretServiceEveryCallFailsAndNothingFallsBack) {
  const std::string home = ::testing::TempDir() + "halvi-nobus-" + std::to_string(::getpid());
  std::vector<std::string> env_lines = {"HALVI_TEST_NO_SECRET_SERVICE=1",
                                        "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/halvi-bus", "HOME=" + home,
                                        "XDG_DATA_HOME=" + home + "/data", "XDG_RUNTIME_DIR=" + home + "/run",
                                        "PATH=/usr/bin:/bin"};
  std::vector<char*> env;
  for (auto& line : env_lines) env.push_back(line.data());
  env.push_back(nullptr);
  std::string filter = "--gtest_filter=CredentialStore.WithoutSecretServiceChild";
  char self[] = "/proc/self/exe";
  char* argv[] = {self, filter.data(), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(::posix_spawn(&pid, self, nullptr, nullptr, argv, env.data()), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 42) << "the child's checks failed: " << status;
  std::error_code ec;
  EXPECT_FALSE(std::filesystem::exists(home, ec)) << "something was written instead of a Secret Service";
}

}  // namespace
}  // namespace halvi::platform
