// Small helpers of the Windows tests: a fresh folder per test, UTF-8 paths, the helper program.
#pragma once
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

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

}  // namespace halvi::test
