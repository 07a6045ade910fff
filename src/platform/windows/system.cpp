#include "platform/system.hpp"

#include <algorithm>
#include <cstdlib>

#include "platform/process.hpp"
#include "platform/windows/wide.hpp"
#include "platform/windows/win32.hpp"

#include <bcrypt.h>    // BCryptGenRandom; needs windows.h first
#include <winternl.h>  // RtlNtStatusToDosError
#include <shobjidl.h>  // SetCurrentProcessExplicitAppUserModelID; needs windows.h first

namespace halvi::platform {

namespace {
using TempPathFn = DWORD(WINAPI*)(DWORD, LPWSTR);

// GetTempPath2W (Windows 11, and 10 since 2021) gives SYSTEM processes a private folder;
// older systems have only GetTempPathW.
TempPathFn temp_path_function() {
  if (HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll")) {
    if (auto f = reinterpret_cast<TempPathFn>(
            reinterpret_cast<void*>(::GetProcAddress(kernel, "GetTempPath2W"))))
      return f;
  }
  return &::GetTempPathW;
}
}  // namespace

// Windows names are UTF-16; a lone surrogate becomes U+FFFD.
std::string path_text(const std::filesystem::path& path) { return windows::to_utf8(path.native()); }
// The same UTF-8 as the page sees: a Windows path that is Unicode is shown as it is.
std::string path_to_utf8(const std::filesystem::path& path) { return path_text(path); }
std::filesystem::path path_from_utf8(std::string_view text) {
  return std::filesystem::path(windows::to_wide_lossy(text));
}

std::filesystem::path temp_dir() {
  const TempPathFn get = temp_path_function();
  std::wstring buffer(MAX_PATH + 1, L'\0');
  DWORD n = get(static_cast<DWORD>(buffer.size()), buffer.data());
  if (n > buffer.size()) {
    buffer.resize(n);
    n = get(static_cast<DWORD>(buffer.size()), buffer.data());
  }
  buffer.resize(n <= buffer.size() ? n : 0);
  // The system writes a trailing backslash; a root such as C:\ keeps it.
  while (buffer.size() > 3 && (buffer.back() == L'\\' || buffer.back() == L'/')) buffer.pop_back();
  return std::filesystem::path(buffer);
}

std::uint16_t user_ui_language() { return ::GetUserDefaultUILanguage(); }

std::expected<std::filesystem::path, std::string> executable_path() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return std::unexpected(os_error_text(static_cast<int>(::GetLastError())));
    if (n < buffer.size()) {
      buffer.resize(n);
      return std::filesystem::path(buffer);
    }
    buffer.resize(buffer.size() * 2);  // cut off: try again with room
  }
}

void set_application_identity(const std::string& identifier) {
  if (auto id = windows::to_wide(identifier)) (void)::SetCurrentProcessExplicitAppUserModelID(id->c_str());
}

namespace {
std::optional<std::wstring> get_env_wide(const std::string& name) {
  auto wide_name = windows::to_wide(name);
  if (!wide_name || wide_name->empty()) return std::nullopt;
  std::wstring value(64, L'\0');
  for (;;) {
    ::SetLastError(ERROR_SUCCESS);
    const DWORD n =
        ::GetEnvironmentVariableW(wide_name->c_str(), value.data(), static_cast<DWORD>(value.size()));
    if (n == 0) {
      if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::wstring();  // set to the empty text
    }
    if (n < value.size()) {
      value.resize(n);
      return value;
    }
    value.resize(n);  // n counts the terminator here
  }
}
}  // namespace

std::optional<std::string> get_env(const std::string& name) {
  auto value = get_env_wide(name);
  if (!value) return std::nullopt;
  // A value that is not valid UTF-16 has no UTF-8 form: callers treat it as unset.
  return windows::to_utf8_strict(*value);
}

std::optional<std::filesystem::path> get_env_path(const std::string& name) {
  auto value = get_env_wide(name);
  if (!value) return std::nullopt;
  return std::filesystem::path(std::move(*value));
}

std::expected<void, std::string> set_env(const std::string& name, const std::string& value) {
  auto wide_name = windows::to_wide(name);
  auto wide_value = windows::to_wide(value);
  if (!wide_name || !wide_value) return std::unexpected(os_error_text(ERROR_NO_UNICODE_TRANSLATION));
  if (wide_name->empty() || wide_name->find_first_of(std::wstring(L"=\0", 2)) != std::wstring::npos ||
      wide_value->find(L'\0') != std::wstring::npos)
    return std::unexpected(os_error_text(ERROR_INVALID_PARAMETER));
  // The C runtime keeps a copy of its own, which getenv reads: update both.
  if (!wide_value->empty()) (void)::_wputenv((*wide_name + L"=" + *wide_value).c_str());
  if (!::SetEnvironmentVariableW(wide_name->c_str(), wide_value->c_str()))
    return std::unexpected(os_error_text(static_cast<int>(::GetLastError())));
  return {};
}

std::int64_t now_unix_ms() {
  FILETIME ft;
  ::GetSystemTimePreciseAsFileTime(&ft);
  const std::uint64_t ticks = (static_cast<std::uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
  constexpr std::uint64_t unix_epoch = 116444736000000000ULL;  // 1970-01-01 in 100 ns ticks
  if (ticks < unix_epoch) return 0;
  return static_cast<std::int64_t>((ticks - unix_epoch) / 10000);
}

std::expected<void, std::string> fill_random(std::span<unsigned char> bytes) {
  // One call takes at most a ULONG of bytes.
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ULONG n = static_cast<ULONG>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
    const NTSTATUS status =
        ::BCryptGenRandom(nullptr, bytes.data() + done, n, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (status < 0) return std::unexpected(os_error_text(static_cast<int>(::RtlNtStatusToDosError(status))));
    done += n;
  }
  return {};
}

namespace {
DWORD WINAPI run_body(void* arg) {
  (*static_cast<const std::function<void()>*>(arg))();
  return 0;
}
}  // namespace

std::expected<void, std::string> run_with_stack(std::size_t stack_bytes, const std::function<void()>& body) {
  // The size reserves the stack's address range; pages are committed as the thread uses them.
  HANDLE thread = ::CreateThread(nullptr, stack_bytes, run_body, const_cast<std::function<void()>*>(&body),
                                 STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (!thread) return std::unexpected(os_error_text(static_cast<int>(::GetLastError())));
  ::WaitForSingleObject(thread, INFINITE);
  ::CloseHandle(thread);
  return {};
}

}  // namespace halvi::platform
