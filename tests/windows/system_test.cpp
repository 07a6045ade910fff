// Small system services on Windows: temp folder, environment, clock, threads with a given
// stack, random bytes, executable path, UI language, and the registry tool as the
// boot-language lookup runs it.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <optional>
#include <string>

#include "platform/process.hpp"
#include "platform/system.hpp"
#include "support.hpp"

#include <objbase.h>
#include <shobjidl.h>

namespace halvi::platform {
namespace {

// The temp folder is the one the system reports (GetTempPathW reads TMP first), without the
// trailing backslash, also when it holds spaces and non-ASCII letters.
TEST(TempDir, FollowsTheSystemsFolder) {
  const auto original = get_env("TMP");
  test::TempFolder folder(L"tmp ünï 路径");
  ASSERT_TRUE(set_env("TMP", test::u8(folder.path())));
  EXPECT_EQ(temp_dir(), folder.path());
  ASSERT_TRUE(set_env("TMP", test::u8(folder.path()) + "\\"));
  EXPECT_EQ(temp_dir(), folder.path());
  ASSERT_TRUE(set_env("TMP", original.value_or("")));
  EXPECT_TRUE(std::filesystem::is_directory(temp_dir()));
}

TEST(Environment, RoundTripsUtf8AndRefusesBadNames) {
  for (const std::string value : {"plain", "", "with space", "ünï 路径 \xF0\x9F\x98\x80"}) {
    ASSERT_TRUE(set_env("HALVI_TEST_VALUE", value));
    EXPECT_EQ(get_env("HALVI_TEST_VALUE"), value);
  }
  EXPECT_EQ(get_env("HALVI_TEST_NEVER_SET"), std::nullopt);
  EXPECT_EQ(set_env("A=B", "x").error(), os_error_text(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(set_env("", "x").error(), os_error_text(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(set_env("HALVI_TEST_VALUE", "\xff").error(),
            os_error_text(ERROR_NO_UNICODE_TRANSLATION));
  // A lone surrogate has no UTF-8 form: the variable counts as unset.
  ASSERT_TRUE(::SetEnvironmentVariableW(L"HALVI_TEST_VALUE", L"a\xD800z"));
  EXPECT_EQ(get_env("HALVI_TEST_VALUE"), std::nullopt);
  // Children see what set_env wrote.
  ASSERT_TRUE(set_env("HALVI_HELPER_EXIT", "7"));
  test::TempFolder folder;
  std::filesystem::copy_file(test::helper_path(), folder.path() / L"i.exe");
  EXPECT_EQ(run_and_wait(test::u8(folder.path() / L"i.exe"), {"/S"}), 7);
  ASSERT_TRUE(set_env("HALVI_HELPER_EXIT", "0"));
}

TEST(Clock, UnixMillisecondsFromThePreciseClock) {
  const auto expected = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
  const auto now = now_unix_ms();
  EXPECT_LE(std::abs(now - expected), 2000);
  EXPECT_GE(now_unix_ms(), now);
}

TEST(RunWithStack, ReservesThatStackAndReportsCreationFailure) {
  constexpr std::size_t stack = std::size_t{8} * 1024 * 1024;
  ULONG_PTR low = 0, high = 0;
  auto ran = run_with_stack(stack, [&] { ::GetCurrentThreadStackLimits(&low, &high); });
  ASSERT_TRUE(ran) << ran.error();
  EXPECT_GE(high - low, stack);

  // A stack no machine can give: the thread is never made and the body never runs.
  bool body_ran = false;
  auto failed = run_with_stack(std::size_t{1} << 50, [&] { body_ran = true; });
  ASSERT_FALSE(failed);
  EXPECT_FALSE(body_ran);
  EXPECT_NE(failed.error().find("(os error "), std::string::npos) << failed.error();
}

TEST(FillRandom, TwoDrawsDiffer) {
  std::array<unsigned char, 32> a{}, b{};
  ASSERT_TRUE(fill_random(a));
  ASSERT_TRUE(fill_random(b));
  EXPECT_NE(a, b);
  EXPECT_NE(a, (std::array<unsigned char, 32>{}));
}

TEST(ExecutablePath, IsThisProgram) {
  auto path = executable_path();
  ASSERT_TRUE(path) << path.error();
  EXPECT_EQ(path->filename(), L"halvi_windows_tests.exe");
  EXPECT_TRUE(std::filesystem::is_regular_file(*path));
}

// The identity the shell sets is the one the system reports back; a text that is not UTF-8
// sets nothing. Wine's shell32 does not keep the identity (E_NOTIMPL): there it is skipped.
TEST(ApplicationIdentity, ReadsBackWhatWasSet) {
  auto current = []() -> std::optional<std::wstring> {
    PWSTR id = nullptr;
    if (FAILED(::GetCurrentProcessExplicitAppUserModelID(&id))) return std::nullopt;
    std::wstring out = id ? id : L"";
    ::CoTaskMemFree(id);
    return out;
  };
  set_application_identity("io.halvi.desktop.pellor");
  PWSTR probe = nullptr;
  if (::GetCurrentProcessExplicitAppUserModelID(&probe) == E_NOTIMPL)
    GTEST_SKIP() << "this system does not report the application identity";
  ::CoTaskMemFree(probe);
  EXPECT_EQ(current(), L"io.halvi.desktop.pellor");
  set_application_identity("\xff");
  EXPECT_EQ(current(), L"io.halvi.desktop.pellor");
  set_application_identity("io.halvi.desktop.م");
  EXPECT_EQ(current(), L"io.halvi.desktop.م");
}

// A path as text: the UTF-16 name as UTF-8, a lone surrogate as U+FFFD.
TEST(PathText, NativeNamesAsUtf8) {
  EXPECT_EQ(path_text(std::filesystem::path(L"C:\\x\\م 路.exe")), "C:\\x\\\xD9\x85 \xE8\xB7\xAF.exe");
  EXPECT_EQ(path_text(std::filesystem::path(std::wstring(L"a") + wchar_t(0xD800) + L"b")), "a\xEF\xBF\xBD" "b");
}

// Run by ctest under a given locale (Wine takes the UI language from it), with the expected
// primary language in HALVI_TEST_UI_PRIMARY; the product name is Persian exactly for 0x29.
TEST(UiLanguage, PrimaryLanguageOfTheLocale) {
  const auto expected = get_env("HALVI_TEST_UI_PRIMARY");
  if (!expected) GTEST_SKIP() << "runs with a locale set by ctest";
  const unsigned primary = user_ui_language() & 0x3FF;
  EXPECT_EQ(primary, std::stoul(*expected, nullptr, 16));
  EXPECT_EQ(primary == 0x29, *expected == "0x29");
}

// The boot-language lookup: "reg query <key> /v "Installer Language"" without a console,
// standard output captured, its last word the decimal value that "reg add" wrote.
TEST(Registry, QueryReadsWhatAddWrote) {
  const std::string key = "HKCU\\Software\\halvi test " + std::to_string(::GetCurrentProcessId()) +
                          "\\Halvi-pellor";
  const ProcessOptions hidden{.no_console_window = true, .std_out = Stdio::null, .std_err = Stdio::null};
  auto added = run_and_wait("reg", {"add", key, "/v", "Installer Language", "/t", "REG_SZ", "/d",
                                    "1065", "/f"}, hidden);
  ASSERT_TRUE(added) << added.error();
  ASSERT_EQ(*added, 0);
  auto query = run_capture("reg", {"query", key, "/v", "Installer Language"}, hidden);
  ASSERT_TRUE(query) << query.error();
  std::string out = query->out;
  while (!out.empty() && std::isspace(static_cast<unsigned char>(out.back()))) out.pop_back();
  const std::string last = out.substr(out.find_last_of(" \t\r\n") + 1);
  EXPECT_EQ(last, "1065") << query->out;
  EXPECT_EQ(std::stoul(last) & 0x3FF, 0x29u);  // Persian

  // A missing value: reg answers with an error, nothing on the output's last word to read.
  auto missing = run_capture("reg", {"query", key, "/v", "No Such Value"}, hidden);
  ASSERT_TRUE(missing) << missing.error();
  EXPECT_NE(missing->exit_code, 0);
  run_and_wait("reg", {"delete", "HKCU\\Software\\halvi test " + std::to_string(::GetCurrentProcessId()),
                       "/f"}, hidden);
}

}  // namespace
}  // namespace halvi::platform
