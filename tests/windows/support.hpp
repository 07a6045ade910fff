// Small helpers of the Windows tests: a fresh folder per test, UTF-8 paths, the helper program.
#pragma once
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/system.hpp"
#include "platform/windows/wide.hpp"
#include "platform/windows/win32.hpp"

namespace halvi::test {

inline std::string u8(const std::filesystem::path& p) {
  return platform::windows::to_utf8(p.wstring());
}

inline std::filesystem::path from_u8(const std::string& s) {
  return std::filesystem::path(platform::windows::to_wide(s).value());
}

// A new folder under the temp folder, removed with the fixture. `name` may hold spaces,
// "&" and non-ASCII letters: the code under test must cope with them.
class TempFolder {
 public:
  explicit TempFolder(std::wstring_view name = L"halvi test") {
    static std::atomic<int> counter{0};
    path_ = platform::temp_dir() /
            (std::wstring(name) + L"-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
             std::to_wstring(counter++));
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~TempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The helper program sits beside the test program.
inline std::filesystem::path helper_path() {
  return platform::executable_path().value().parent_path() / L"halvi_windows_helper.exe";
}

inline std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Waits until the file holds `part`, for a child that reports through a file; what it holds
// at the time-out otherwise.
inline std::string wait_for_text(const std::filesystem::path& p, std::string_view part,
                                 std::chrono::seconds timeout = std::chrono::seconds(30)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::string text = read_file(p);
  while (text.find(part) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    ::Sleep(20);
    text = read_file(p);
  }
  return text;
}

// Sets an environment variable for the life of the object, then puts the old value back.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, const std::string& value) : name_(std::move(name)), old_(platform::get_env(name_)) {
    EXPECT_TRUE(platform::set_env(name_, value));
  }
  ~ScopedEnv() { (void)platform::set_env(name_, old_.value_or("")); }

 private:
  std::string name_;
  std::optional<std::string> old_;
};

}  // namespace halvi::test
